// SPDX-License-Identifier: MIT
// The program's call into the zip library and the callbacks the library calls back.
#include "support/testfiles.h"
#include "zip/codemodule.h"
#include "zip/zip32.h"

#include "support/peers.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>

namespace {

// One print case: the raw bytes, the length passed to ZipPrint beside them, and the text expected
// to be appended to the run's messages.
struct PrintCase {
    const char* name;
    QByteArray bytes;
    int32_t length;
    QString appended;
};

class ZipPrintCut : public ::testing::TestWithParam<PrintCase> {};

// The messages start as "before\n" to show that ZipPrint appends rather than replaces. The guard's
// scope closes before the check, so the run is no longer active when it is read.
TEST_P(ZipPrintCut, AppendsWhatTheLibraryPrintedToTheActiveRun) {
    ZipRun run;
    run.messages = QStringLiteral("before\n");
    {
        const ActiveZipRun active(run);
        EXPECT_EQ(ZipPrint(GetParam().bytes.constData(), GetParam().length), 0);
    }
    EXPECT_EQ(run.messages, "before\n" + GetParam().appended);
}

// The rows show the limits. 5000 bytes are cut to 4097. Text stops at the first zero byte or at
// the length, whichever comes first. A negative length appends nothing, and ZipPrint returns 0
// every time.
INSTANTIATE_TEST_SUITE_P(Cases, ZipPrintCut,
                         ::testing::Values(PrintCase{"WholeLine", "  adding: a.txt\n", 16, "  adding: a.txt\n"},
                                           PrintCase{"AtMost4097Bytes", QByteArray(5000, 'x'), 5000,
                                                     QString(4097, 'x')},
                                           PrintCase{"UpToTheLength", "abcdef", 3, "abc"},
                                           PrintCase{"CutAtAZeroByte", QByteArray("abc\0def", 7), 7, "abc"},
                                           PrintCase{"ZeroByteFirst", QByteArray("\0abc", 4), 4, ""},
                                           PrintCase{"NegativeLength", "abc", -1, ""}),
                         [](const ::testing::TestParamInfo<PrintCase>& row) { return row.param.name; });

// The inner guard takes over while it lives. When it ends, printing goes back to the outer run,
// which is why outer reads "outer again". Text printed after both guards end reaches neither run.
TEST(ZipPrint, GoesToTheInnermostActiveRunAndNotToARunThatEnded) {
    ZipRun outer;
    ZipRun inner;
    {
        const ActiveZipRun activeOuter(outer);
        ZipPrint("outer ", 6);
        {
            const ActiveZipRun activeInner(inner);
            ZipPrint("inner", 5);
        }
        ZipPrint("again", 5);
    }
    ZipPrint("after", 5);
    EXPECT_EQ(outer.messages, "outer again");
    EXPECT_EQ(inner.messages, "inner");
}

/// An application with one event waiting in its queue; `ran` tells whether it has been handled.
class ZipPrintEvents : public ::testing::Test {
protected:
    // The lambda is queued rather than called, so it runs only when something processes the
    // application's events. The members argc, argv and program are declared before app because
    // members are built in declaration order, and QCoreApplication needs argc and argv to stay
    // valid while it lives.
    ZipPrintEvents() {
        QMetaObject::invokeMethod(
            &app, [this] { ran = true; }, Qt::QueuedConnection);
    }

    int argc = 1;
    char program[15] = "zip_core_tests";
    char* argv[2] = {program, nullptr};
    QCoreApplication app{argc, argv};
    bool ran = false;
};

// ZipPrint on the application's thread processes pending events, so the queued lambda has run by
// the time it returns.
TEST_F(ZipPrintEvents, LetsPendingEventsRun) {
    ZipPrint("x", 1);
    EXPECT_TRUE(ran);
}

// A zip run on another thread collects its own text there and leaves the windows' events to their thread.
TEST_F(ZipPrintEvents, OnAnotherThreadLeavesTheWindowsEventsAlone) {
    // The worker's guard makes ZipPrint write into run on that thread. The main thread's queued
    // event is not processed there, so ran stays false until processEvents runs on the main
    // thread.
    ZipRun run;
    std::thread worker([&run] {
        const ActiveZipRun active(run);
        ZipPrint("from the worker", 15);
    });
    worker.join();
    EXPECT_EQ(run.messages, "from the worker");
    EXPECT_FALSE(ran);
    QCoreApplication::processEvents();
    EXPECT_TRUE(ran);
}

// The password "pässword" is 9 bytes in UTF-8, because ä takes two, plus a zero, so 10 fit in 16.
// The buffer is filled with 'c' first, so reading it as a C string proves the zero was written. A
// return of 0 means a password was given, and 1 means none was.
TEST(ZipCallbacks, PasswordIsTheActiveRunsWhenItFits) {
    ZipRun run;
    run.password = [] { return QStringLiteral("pässword"); };
    const ActiveZipRun active(run);
    char buffer[16];
    std::fill(std::begin(buffer), std::end(buffer), 'c');
    ASSERT_EQ(ZipPassword(buffer, sizeof buffer, "Enter password", "a.zip"), 0);
    EXPECT_EQ(QByteArray(buffer), QStringLiteral("pässword").toUtf8());
    // One byte short of the password and its ending zero: none is given, and the buffer is not touched.
    char small[9];
    std::fill(std::begin(small), std::end(small), 'c');
    // Nine bytes are one short of the ten needed.
    EXPECT_EQ(ZipPassword(small, sizeof small, "Enter password", "a.zip"), 1);
    EXPECT_TRUE(std::all_of(std::begin(small), std::end(small), [](char ch) { return ch == 'c'; }));
    // An empty password from the provider counts as none given.
    run.password = [] { return QString(); };
    EXPECT_EQ(ZipPassword(buffer, sizeof buffer, "Enter password", "a.zip"), 1);
}

// With no active run there is nothing to ask. The password callback returns 1, the comment
// callback returns the buffer pointer it was given, and no byte changes.
TEST(ZipCallbacks, PasswordAndCommentGiveNothing) {
    char buffer[4097];
    std::fill(std::begin(buffer), std::end(buffer), 'c');
    EXPECT_EQ(ZipPassword(buffer, sizeof buffer, "Enter password", "a.txt"), 1);
    EXPECT_EQ(ZipComment(buffer), buffer);
    EXPECT_TRUE(std::all_of(std::begin(buffer), std::end(buffer), [](char ch) { return ch == 'c'; }));
}

// Each test gets its own temporary folder and one ZipRun, which may be reused across calls within
// the test.
class RunZipCall : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    ZipRun zipRun;
    QString path(const QString& rel) const { return tmp.filePath(rel); }
    std::string text() const { return zipRun.messages.toStdString(); }

    // count is the number of name slots after the placeholder. Every option passed as 0 is left at
    // zero here; only the archive, the names and the root vary.
    int32_t run(int32_t count, const std::vector<QString>& names, const QString& root = QStringLiteral("/")) {
        return RunZip(count, path("out.zip"), names, 0, 0, 0, 0, root, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, zipRun);
    }
};

TEST_F(RunZipCall, EachRunStartsWithAnEmptyMessageText) {
    // The same zipRun serves both calls. The second run's text lacks the first run's folder, so
    // each RunZip clears the messages before it starts.
    EXPECT_NE(run(2, {"querty", path("missing/*.*"), ""}), 0);
    EXPECT_TRUE(zipRun.messages.contains(path("missing"))) << text();

    testfiles::write(path("src/a.txt"), "a");
    EXPECT_EQ(run(2, {"querty", path("src/*.*"), ""}), 0) << text();
    EXPECT_FALSE(zipRun.messages.contains(path("missing"))) << text();
    EXPECT_TRUE(zipRun.messages.contains("adding: ")) << text();
}

TEST_F(RunZipCall, ThePlaceholderAloneIsNothingToDo) {
    // A count of 1 with only the placeholder and the empty slot returns ZE_NONE, says "nothing to
    // do", and creates no archive.
    EXPECT_EQ(run(1, {"querty", ""}), ZE_NONE);
    EXPECT_TRUE(zipRun.messages.contains("nothing to do")) << text();
    EXPECT_FALSE(QFile::exists(path("out.zip")));
}

TEST_F(RunZipCall, SlotsAfterTheCountAreNotRead) {
    testfiles::write(path("src/a.txt"), "a");
    testfiles::write(path("other/b.txt"), "b");
    ASSERT_EQ(run(2, {"querty", path("src/*.*"), path("other/*.*"), ""}), 0) << text();
    EXPECT_EQ(peers::unzipNames(path("out.zip")), QStringList({path("src/a.txt").mid(1)}));
}

// The root folder reaches the library as given: upper-cased, this lower-case folder would not exist.
TEST_F(RunZipCall, RelativeNamesAreTakenFromTheRootFolderAsGiven) {
    testfiles::write(path("lower/sub/a.txt"), "a");
    // The root is the lower-case folder as given, and the relative pattern resolves against it, so
    // the stored name is "sub/a.txt" with no root prefix.
    ASSERT_EQ(run(2, {"querty", "sub/*.*", ""}, path("lower")), 0) << text();
    EXPECT_EQ(peers::unzipNames(path("out.zip")), QStringList({"sub/a.txt"}));
}

// The print callback lets window events through, so a second zip can start and end inside the first. Each
// keeps its own text, and the first goes on with the request it was given, though the second registered
// other options and another root folder meanwhile.
TEST_F(RunZipCall, ARunStartedInsideAnotherKeepsBothTextsApart) {
    int argc = 1;
    char program[] = "zip_core_tests";
    char* argv[] = {program, nullptr};
    QCoreApplication app(argc, argv);
    testfiles::write(path("outer/a.txt"), "a");
    testfiles::write(path("outer/b.txt"), "b");
    testfiles::write(path("inner/sub/c.txt"), "c");

    ZipRun innerRun;
    // innerCode starts at -1, so if the queued RunZip never ran, the assert below fails.
    int32_t innerCode = -1;
    QMetaObject::invokeMethod(
        &app,
        [&] {
            // This call is queued and runs only when the outer run's print callback processes
            // events, so it starts and ends inside the outer RunZip.
            innerCode = RunZip(2, path("inner.zip"), {"querty", "sub/*.*", ""}, 0, 1, 0, 0, path("inner"), 0, 0, 0, 0,
                               0, 0, 0, 0, 0, 0, 0, innerRun);
        },
        Qt::QueuedConnection);
    ASSERT_EQ(run(2, {"querty", path("outer/*.*"), ""}), 0) << text();
    ASSERT_EQ(innerCode, 0) << innerRun.messages.toStdString();

    EXPECT_TRUE(zipRun.messages.contains("adding: " + path("outer/a.txt").mid(1))) << text();
    EXPECT_TRUE(zipRun.messages.contains("adding: " + path("outer/b.txt").mid(1))) << text();
    // The outer run's closing "written" line shows it finished its own archive after the inner run
    // returned.
    EXPECT_TRUE(zipRun.messages.contains(path("out.zip") + " written")) << text();
    EXPECT_FALSE(zipRun.messages.contains("inner")) << text();
    EXPECT_TRUE(innerRun.messages.contains("adding: sub/c.txt")) << innerRun.messages.toStdString();
    EXPECT_FALSE(innerRun.messages.contains("outer")) << innerRun.messages.toStdString();

    QStringList outerNames = peers::unzipNames(path("out.zip"));
    outerNames.sort();
    EXPECT_EQ(outerNames, QStringList({path("outer/a.txt").mid(1), path("outer/b.txt").mid(1)}));
    EXPECT_EQ(peers::unzipNames(path("inner.zip")), QStringList({"sub/c.txt"}));
}

} // namespace
