// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>

/// How far a long run (a zip, an extraction, a split, a join) has come. Totals are known before the run
/// starts writing; zero means not known.
struct Progress {
    int64_t bytesDone = 0;
    int64_t bytesTotal = 0;
    int64_t filesDone = 0;
    int64_t filesTotal = 0;
    QString current; ///< the file or entry being worked on
};

/// What an engine is given to report progress and to learn that the user cancelled. Engines run on a
/// worker thread: `progress` is called from there (keep it cheap; the window side throttles), and the
/// engine checks `cancelled()` between blocks and entries. A default JobControl reports nothing and is
/// never cancelled.
struct JobControl {
    std::function<void(const Progress&)> progress;
    const std::atomic<bool>* cancel = nullptr;

    bool cancelled() const { return cancel != nullptr && cancel->load(std::memory_order_relaxed); }
    void report(const Progress& p) const {
        if (progress)
            progress(p);
    }
};
