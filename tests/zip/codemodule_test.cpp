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

namespace {

struct PrintCase {
    const char* name;
    QByteArray bytes;
    int32_t length;
    QString appended;
};

class ZipPrintCut : public ::testing::TestWithParam<PrintCase> {};

TEST_P(ZipPrintCut, AppendsWhatTheLibraryPrinted) {
    const QString before = zipMessageText();
    EXPECT_EQ(ZipPrint(GetParam().bytes.constData(), GetParam().length), 0);
    EXPECT_EQ(zipMessageText(), before + GetParam().appended);
}

INSTANTIATE_TEST_SUITE_P(Cases, ZipPrintCut,
                         ::testing::Values(PrintCase{"WholeLine", "  adding: a.txt\n", 16, "  adding: a.txt\n"},
                                           PrintCase{"AtMost4097Bytes", QByteArray(5000, 'x'), 5000,
                                                     QString(4097, 'x')},
                                           PrintCase{"UpToTheLength", "abcdef", 3, "abc"},
                                           PrintCase{"CutAtAZeroByte", QByteArray("abc\0def", 7), 7, "abc"},
                                           PrintCase{"ZeroByteFirst", QByteArray("\0abc", 4), 4, ""},
                                           PrintCase{"NegativeLength", "abc", -1, ""}),
                         [](const ::testing::TestParamInfo<PrintCase>& info) { return info.param.name; });

TEST(ZipPrint, LetsPendingEventsRun) {
    int argc = 1;
    char program[] = "zip_core_tests";
    char* argv[] = {program, nullptr};
    QCoreApplication app(argc, argv);
    bool ran = false;
    QMetaObject::invokeMethod(
        &app, [&ran] { ran = true; }, Qt::QueuedConnection);
    ZipPrint("x", 1);
    EXPECT_TRUE(ran);
}

TEST(ZipCallbacks, PasswordAndCommentGiveNothing) {
    char buffer[4097];
    std::fill(std::begin(buffer), std::end(buffer), 'c');
    EXPECT_EQ(ZipPassword(buffer, sizeof buffer, "Enter password", "a.txt"), 1);
    EXPECT_EQ(ZipComment(buffer), buffer);
    EXPECT_TRUE(std::all_of(std::begin(buffer), std::end(buffer), [](char ch) { return ch == 'c'; }));
}

class RunZipCall : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    QString path(const QString& rel) const { return tmp.filePath(rel); }

    int32_t run(int32_t count, const std::vector<QString>& names, const QString& root = QStringLiteral("/")) {
        return RunZip(count, path("out.zip"), names, 0, 0, 0, 0, root, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    }
};

TEST_F(RunZipCall, EachRunStartsWithAnEmptyMessageText) {
    EXPECT_NE(run(2, {"querty", path("missing/*.*"), ""}), 0);
    EXPECT_TRUE(zipMessageText().contains(path("missing"))) << zipMessageText().toStdString();

    testfiles::write(path("src/a.txt"), "a");
    EXPECT_EQ(run(2, {"querty", path("src/*.*"), ""}), 0) << zipMessageText().toStdString();
    EXPECT_FALSE(zipMessageText().contains(path("missing"))) << zipMessageText().toStdString();
    EXPECT_TRUE(zipMessageText().contains("adding: ")) << zipMessageText().toStdString();
}

TEST_F(RunZipCall, ThePlaceholderAloneIsNothingToDo) {
    EXPECT_EQ(run(1, {"querty", ""}), ZE_NONE);
    EXPECT_TRUE(zipMessageText().contains("nothing to do")) << zipMessageText().toStdString();
    EXPECT_FALSE(QFile::exists(path("out.zip")));
}

TEST_F(RunZipCall, SlotsAfterTheCountAreNotRead) {
    testfiles::write(path("src/a.txt"), "a");
    testfiles::write(path("other/b.txt"), "b");
    ASSERT_EQ(run(2, {"querty", path("src/*.*"), path("other/*.*"), ""}), 0) << zipMessageText().toStdString();
    EXPECT_EQ(peers::unzipNames(path("out.zip")), QStringList({path("src/a.txt").mid(1)}));
}

// The root folder reaches the library as given: upper-cased, this lower-case folder would not exist.
TEST_F(RunZipCall, RelativeNamesAreTakenFromTheRootFolderAsGiven) {
    testfiles::write(path("lower/sub/a.txt"), "a");
    ASSERT_EQ(run(2, {"querty", "sub/*.*", ""}, path("lower")), 0) << zipMessageText().toStdString();
    EXPECT_EQ(peers::unzipNames(path("out.zip")), QStringList({"sub/a.txt"}));
}

} // namespace
