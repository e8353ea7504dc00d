// SPDX-License-Identifier: MIT
#pragma once

#include "base/jobcontrol.h"

#include <QPointer>
#include <QString>
#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>

class Prompts;
class QProgressDialog;
class QWidget;

/// Long work (a zip, an extraction, a split) off the window's thread. The handler that starts it waits in
/// run() while the windows keep repainting and moving; a progress dialog (objectName "progress") with a
/// "Cancel" button appears when the work lasts longer than about half a second. While a run goes on, input
/// reaches only the progress dialog, the boxes opened meanwhile, and controls marked with
/// markAvailableDuringRun (the toolbar's Exit): nothing else that would start another run or change its
/// inputs can be pressed. One run at a time; the main window owns the one instance.
class BackgroundRun {
public:
    explicit BackgroundRun(Prompts& prompts);
    ~BackgroundRun();
    BackgroundRun(const BackgroundRun&) = delete;
    BackgroundRun& operator=(const BackgroundRun&) = delete;

    /// Runs `work` on a worker thread and returns its result when it ends. An exception it throws is
    /// thrown again here, on the window's thread. `owner` is the window the progress dialog belongs to.
    template <typename R> R run(QWidget* owner, const QString& title, const std::function<R(const JobControl&)>& work) {
        std::optional<R> result;
        runErased(owner, title, [&](const JobControl& control) { result.emplace(work(control)); });
        return std::move(*result);
    }

    /// Runs `ask` on the window's thread and returns its answer; for an engine on the worker thread that
    /// needs the user (a password). Called on the window's thread it simply runs `ask`.
    template <typename R> R onWindowThread(const std::function<R()>& ask) {
        std::optional<R> answer;
        callOnWindowThread([&] { answer.emplace(ask()); });
        return std::move(*answer);
    }

    bool busy() const { return m_busy; }
    /// Whether the last run was cancelled by the user.
    bool cancelled() const { return m_cancel.load(); }
    /// Asks the run in progress to stop; the engine stops at its next check.
    void cancel() { m_cancel = true; }
    /// Cancels the run in progress and waits until it has ended.
    void cancelAndWait();
    /// Asks in a box of `parent` whether to cancel the run in progress; on Yes cancels it and waits until it
    /// has ended. Returns true when no run is going on any more.
    bool askToCancel(QWidget* parent, const QString& title);

    /// Lets input reach `control` while a run goes on.
    static void markAvailableDuringRun(QWidget* control);

    /// Called on the window's thread with each progress report the window sees.
    std::function<void(const Progress&)> onProgressShown;
    /// Called on the worker's thread with every report, as the engine makes it; tests cancel at a chosen point
    /// of the work through it.
    std::function<void(const Progress&)> onProgressReported;

    /// How long a run may take before the progress dialog appears.
    int dialogDelayMs = 500;

private:
    class InputBlocker;

    void runErased(QWidget* owner, const QString& title, const std::function<void(const JobControl&)>& work);
    void callOnWindowThread(const std::function<void()>& call);
    void showProgress(QWidget* owner, const QString& title, qint64 elapsedMs);

    Prompts& m_prompts;
    bool m_busy = false;
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_done{false};
    std::mutex m_mutex;
    Progress m_latest;        ///< guarded by m_mutex
    bool m_latestNew = false; ///< guarded by m_mutex
    QPointer<QProgressDialog> m_dialog;
};
