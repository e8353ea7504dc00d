// SPDX-License-Identifier: MIT
#include "base/backgroundrun.h"

#include "base/prompts.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QLocale>
#include <QProgressDialog>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <thread>

namespace {

// Dynamic property that marks a control, or any ancestor of it, as taking input during a run.
const char* const kAvailableDuringRun = "queldraAvailableDuringRun";

QString progressText(const Progress& p, qint64 elapsedMs, bool cancelling) {
    if (cancelling)
        return QStringLiteral("Cancelling...");
    const QLocale locale;
    QString text = p.current;
    if (p.bytesTotal > 0)
        text += QStringLiteral("\n%1 of %2")
                    .arg(locale.formattedDataSize(p.bytesDone), locale.formattedDataSize(p.bytesTotal));
    if (p.filesTotal > 0)
        text += (p.bytesTotal > 0 ? QStringLiteral(", ") : QStringLiteral("\n")) +
                QStringLiteral("%1 of %2 files").arg(locale.toString(p.filesDone), locale.toString(p.filesTotal));
    // The time left is the time so far, scaled by what is left of the bytes (or of the files).
    const double done = p.bytesTotal > 0   ? static_cast<double>(p.bytesDone) / static_cast<double>(p.bytesTotal)
                        : p.filesTotal > 0 ? static_cast<double>(p.filesDone) / static_cast<double>(p.filesTotal)
                                           : 0.0;
    // Example: 25 % of the bytes done after 6000 ms gives 6000 × 0.75 / 0.25 / 1000 = 18, shown as
    // "About 19 s". The cast truncates, and the +1 makes anything under a second show as 1. At or
    // below 1 %, or at 100 %, no estimate is added.
    if (done > 0.01 && done < 1.0) {
        const auto left = static_cast<qint64>(static_cast<double>(elapsedMs) * (1.0 - done) / done / 1000.0);
        text += QStringLiteral("\nAbout %1 s left").arg(left + 1);
    }
    return text;
}

// Progress in thousandths, matching the dialog's 0 to 1000 range; bytes win over files. For
// example, 3 of 8 files gives 3000 / 8 = 375.
int permille(const Progress& p) {
    if (p.bytesTotal > 0)
        return static_cast<int>(p.bytesDone * 1000 / p.bytesTotal);
    if (p.filesTotal > 0)
        return static_cast<int>(p.filesDone * 1000 / p.filesTotal);
    return 0;
}

} // namespace

/// While a run goes on, input to the windows that were there when it started is dropped, except for
/// controls marked as available during a run. Windows opened meanwhile (the progress dialog, a box that
/// asks for a password) take input as usual; repaints, moves and timers are not input and go on.
class BackgroundRun::InputBlocker : public QObject {
public:
    // Only the windows present now are recorded; any window opened later is not in the set and
    // keeps its input.
    InputBlocker() {
        for (QWidget* w : QApplication::topLevelWidgets())
            m_windows.insert(w);
        qApp->installEventFilter(this);
    }
    ~InputBlocker() override { qApp->removeEventFilter(this); }
    InputBlocker(const InputBlocker&) = delete;
    InputBlocker& operator=(const InputBlocker&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
        case QEvent::ShortcutOverride:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::Drop:
            break;
        default:
            return false;
        }
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget)
            return false;
        // The mark is looked up on the widget and each of its parents, so marking the Exit tool
        // button also covers anything inside it.
        for (QWidget* w = widget; w; w = w->parentWidget())
            if (w->property(kAvailableDuringRun).toBool())
                return false;
        // Returning true drops the event.
        return m_windows.contains(widget->window());
    }

private:
    QSet<QWidget*> m_windows; // compared, never used: a window may close during the run
};

BackgroundRun::BackgroundRun(Prompts& prompts)
    : m_prompts(prompts) {}

BackgroundRun::~BackgroundRun() = default;

void BackgroundRun::markAvailableDuringRun(QWidget* control) {
    control->setProperty(kAvailableDuringRun, true);
}

// One run at a time: a nested start throws before any state is touched.
void BackgroundRun::runErased(QWidget* owner, const QString& title,
                              const std::function<void(const JobControl&)>& work) {
    if (m_busy)
        throw std::logic_error("a second run was started while one was going on");
    m_busy = true;
    m_cancel = false;
    m_done = false;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_latest = {};
        m_latestNew = false;
    }
    // The blocker lives until runErased returns, and its destructor removes the application
    // filter.
    const InputBlocker blocker;
    QEventLoop loop;
    std::exception_ptr failure;
    JobControl control;
    control.cancel = &m_cancel;
    // This runs on the worker thread. The test hook sees every report, but only the latest is kept
    // under the mutex for the tick, so reports between two ticks overwrite each other.
    control.progress = [this](const Progress& p) {
        if (onProgressReported)
            onProgressReported(p);
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_latest = p;
        m_latestNew = true;
    };
    // The worker captures this function's locals by reference, so the join below must come before
    // they go out of scope.
    std::thread worker([&] {
        try {
            work(control);
        } catch (...) {
            failure = std::current_exception();
        }
        // m_done is set before quit is posted. If loop.exec() returns for any reason, the while
        // test still tells whether the worker has finished.
        m_done = true;
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });

    QElapsedTimer clock;
    clock.start();
    QTimer tick;
    tick.setInterval(100);
    QObject::connect(&tick, &QTimer::timeout, [&] { showProgress(owner, title, clock.elapsed()); });
    tick.start();
    while (!m_done)
        loop.exec();
    worker.join();
    tick.stop();
    // The last report still reaches the test hook, so a cancel point past the end is seen as passed.
    showProgress(nullptr, title, 0);
    delete m_dialog;
    m_busy = false;
    // A worker's exception reaches the caller on the window thread only after m_busy is cleared,
    // so a new run can start from the catch.
    if (failure)
        std::rethrow_exception(failure);
}

void BackgroundRun::showProgress(QWidget* owner, const QString& title, qint64 elapsedMs) {
    Progress p;
    bool isNew = false;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        p = m_latest;
        isNew = m_latestNew;
        m_latestNew = false;
    }
    if (isNew && onProgressShown)
        onProgressShown(p);
    // The dialog appears only after dialogDelayMs, so short runs show none. The final call passes
    // a null owner and only feeds the hook.
    if (owner == nullptr || elapsedMs < dialogDelayMs)
        return;
    if (!m_dialog) {
        m_dialog = new QProgressDialog(owner);
        m_dialog->setObjectName(QStringLiteral("progress"));
        m_dialog->setWindowTitle(title);
        m_dialog->setCancelButtonText(QStringLiteral("Cancel"));
        m_dialog->setRange(0, 1000);
        m_dialog->setMinimumDuration(0);
        m_dialog->setAutoClose(false);
        m_dialog->setAutoReset(false);
        m_dialog->setMinimumWidth(420);
        // Cancel only sets the flag. The work sees it through JobControl::cancel and stops at its
        // own pace, while the label changes to "Cancelling...".
        QObject::connect(m_dialog, &QProgressDialog::canceled, m_dialog, [this] { m_cancel = true; });
        m_dialog->show();
    }
    m_dialog->setLabelText(progressText(p, elapsedMs, m_cancel));
    m_dialog->setValue(permille(p));
}

// On the window thread the call runs at once, because a blocking queued call to the current thread
// would deadlock. From the worker it blocks until the window thread has run it.
void BackgroundRun::callOnWindowThread(const std::function<void()>& call) {
    if (QThread::currentThread() == qApp->thread())
        call();
    else
        QMetaObject::invokeMethod(qApp, call, Qt::BlockingQueuedConnection);
}

void BackgroundRun::cancelAndWait() {
    m_cancel = true;
    // The run's own loop ends once the stack returns to it; here the events go on until the worker is done.
    while (m_busy && !m_done) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(5);
    }
}

bool BackgroundRun::askToCancel(QWidget* parent, const QString& title) {
    // With no run going the answer is yes at once. Otherwise a yes waits for the work to stop
    // before returning true.
    if (!m_busy)
        return true;
    if (m_prompts.message(parent, title, QStringLiteral("The work in progress is not finished. Cancel it?"),
                          Prompts::Icon::Question, Prompts::Buttons::YesNo) != Prompts::Answer::Yes)
        return false;
    cancelAndWait();
    return true;
}
