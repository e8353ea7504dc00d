// SPDX-License-Identifier: MIT
#include "base/backgroundrun.h"
#include "support/scriptedprompts.h"

#include <QApplication>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

/// Work that reports its progress until it is cancelled or has done `steps` steps.
int countUntilCancelled(const JobControl& control, int steps) {
    // The work checks for cancellation before each step and reports both counts of the Progress
    // with the same numbers. The 2 ms sleep makes a long run last long enough for a dialog and for
    // the hooks to act.
    int done = 0;
    while (done < steps && !control.cancelled()) {
        ++done;
        control.report({done, steps, done, steps, QStringLiteral("step %1").arg(done)});
        QThread::msleep(2);
    }
    return done;
}

// The BackgroundRun asks its questions through the scripted prompts; the window is the parent for
// its dialog.
struct BackgroundRunTest : ::testing::Test {
    ScriptedPrompts prompts;
    BackgroundRun background{prompts};
    QWidget window;
};

// run blocks until the work ends and returns its value. The work itself ran on another thread.
TEST_F(BackgroundRunTest, WorkRunsOffTheWindowsThreadAndItsResultComesBack) {
    QThread* workThread = nullptr;
    const int result = background.run<int>(&window, "T", [&](const JobControl&) {
        workThread = QThread::currentThread();
        return 42;
    });
    EXPECT_EQ(result, 42);
    EXPECT_NE(workThread, QThread::currentThread());
    EXPECT_FALSE(background.busy());
    EXPECT_FALSE(background.cancelled());
}

// An exception thrown by the work comes out of run on the caller's thread, and busy is false again
// afterwards.
TEST_F(BackgroundRunTest, AnErrorOfTheWorkIsRaisedOnTheWindowsThread) {
    EXPECT_THROW(background.run<int>(&window, "T", [](const JobControl&) -> int { throw std::runtime_error("no"); }),
                 std::runtime_error);
    EXPECT_FALSE(background.busy());
}

TEST_F(BackgroundRunTest, CancelInTheProgressDialogStopsTheWork) {
    // A delay of 0 shows the progress dialog at once.
    background.dialogDelayMs = 0;
    window.show();
    QProgressDialog* seen = nullptr;
    background.onProgressShown = [&](const Progress& p) {
        auto* dialog = window.findChild<QProgressDialog*>(QStringLiteral("progress"));
        // onProgressShown is called for each shown report. The first report with at least three
        // steps done clicks the dialog's button; seen keeps it to one click.
        if (!dialog || p.filesDone < 3 || seen)
            return;
        seen = dialog;
        EXPECT_TRUE(dialog->labelText().startsWith("step ")) << dialog->labelText().toStdString();
        QTest::mouseClick(dialog->findChild<QPushButton*>(), Qt::LeftButton);
    };
    const int done =
        background.run<int>(&window, "T", [](const JobControl& c) { return countUntilCancelled(c, 100000); });
    EXPECT_NE(seen, nullptr);
    EXPECT_TRUE(background.cancelled());
    EXPECT_LT(done, 100000);
    // Once the run is over, no dialog named "progress" is left under the window.
    EXPECT_EQ(window.findChild<QProgressDialog*>(QStringLiteral("progress")), nullptr);
}

// With the default delay, five steps of about 2 ms end before any dialog appears.
TEST_F(BackgroundRunTest, ShortWorkShowsNoDialog) {
    bool dialogSeen = false;
    background.onProgressShown = [&](const Progress&) {
        dialogSeen = dialogSeen || window.findChild<QProgressDialog*>(QStringLiteral("progress")) != nullptr;
    };
    background.run<int>(&window, "T", [](const JobControl& c) { return countUntilCancelled(c, 5); });
    EXPECT_FALSE(dialogSeen);
}

TEST_F(BackgroundRunTest, DuringARunOnlyMarkedControlsTakeInput) {
    auto* start = new QPushButton("Start", &window);
    auto* exit = new QPushButton("Exit", &window);
    exit->move(0, 40);
    // Only controls marked this way take input during a run, so the click on Start is dropped and
    // the click on Exit counts.
    BackgroundRun::markAvailableDuringRun(exit);
    window.show();
    int starts = 0, exits = 0;
    QObject::connect(start, &QPushButton::clicked, [&] { ++starts; });
    QObject::connect(exit, &QPushButton::clicked, [&] { ++exits; });
    background.onProgressShown = [&](const Progress& p) {
        if (p.filesDone < 2 || background.cancelled())
            return;
        QTest::mouseClick(start, Qt::LeftButton);
        QTest::mouseClick(exit, Qt::LeftButton);
        // Cancelling ends the endless work, so run returns.
        background.cancel();
    };
    background.run<int>(&window, "T", [](const JobControl& c) { return countUntilCancelled(c, 100000); });
    EXPECT_EQ(starts, 0);
    EXPECT_EQ(exits, 1);
    QTest::mouseClick(start, Qt::LeftButton);
    // After the run Start takes clicks again.
    EXPECT_EQ(starts, 1);
}

TEST_F(BackgroundRunTest, TheWorkAsksTheUserOnTheWindowsThread) {
    QThread* askedOn = nullptr;
    const QString answer = background.run<QString>(&window, "T", [&](const JobControl&) {
        // onWindowThread runs the lambda on the application's thread and hands its value back to
        // the work.
        return background.onWindowThread<QString>([&] {
            askedOn = QThread::currentThread();
            return QStringLiteral("typed");
        });
    });
    EXPECT_EQ(answer, "typed");
    EXPECT_EQ(askedOn, QApplication::instance()->thread());
}

TEST_F(BackgroundRunTest, LeavingAsksWhetherToCancelAndWaitsForTheEnd) {
    EXPECT_TRUE(background.askToCancel(&window, "T")); // nothing runs: nothing to ask
    bool asked = false;
    background.onProgressShown = [&](const Progress& p) {
        if (p.filesDone < 2 || asked)
            return;
        asked = true;
        // With a scripted No, askToCancel gives false and the work stays busy. With Yes it gives
        // true and the work ends early.
        prompts.answerNo();
        EXPECT_FALSE(background.askToCancel(&window, "T"));
        EXPECT_TRUE(background.busy());
        prompts.answerYes();
        EXPECT_TRUE(background.askToCancel(&window, "T"));
    };
    const int done =
        background.run<int>(&window, "T", [](const JobControl& c) { return countUntilCancelled(c, 100000); });
    EXPECT_TRUE(asked);
    EXPECT_LT(done, 100000);
    // The question was shown once for each of the two calls made while the work ran.
    EXPECT_EQ(prompts.messages(), QStringList(2, "The work in progress is not finished. Cancel it?"));
}

} // namespace
