// SPDX-License-Identifier: MIT
// The part writer: bare names, byte-exact parts around the copy buffer's size, a split over longer earlier
// parts, a write that fails part-way, and a join with the shell script that gives the source back.
#include "splitter/joinscript.h"
#include "splitter/partwriter.h"
#include "splitter/sha256.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/failingfile.h"
#include "support/testfiles.h"

using namespace split;

namespace {

// The part count comes from the library's partCount, so these tests exercise the writer rather
// than the count arithmetic. The fourth field is always 1 for plans by size.
Plan bySize(qint64 filesize, qint64 partBytes) {
    return Plan{Mode::BySize, filesize, partBytes, 1, partCount(filesize, partBytes)};
}

} // namespace

// --- names ---

struct NameCase {
    const char* name;
    const char* path;
    // The expected name: the last component of the path, with each blank turned into an
    // underscore.
    const char* bare;
};

class SplitGetFilename : public ::testing::TestWithParam<NameCase> {};

// Both "/" and "\" end a component, whatever the platform, so "a/b\c d" gives "c_d". A path ending
// in either separator gives an empty name.
TEST_P(SplitGetFilename, LastComponentWithBlanksAsUnderscores) {
    EXPECT_EQ(GetFilename(QString::fromUtf8(GetParam().path)), QString::fromUtf8(GetParam().bare));
}

INSTANTIATE_TEST_SUITE_P(Cases, SplitGetFilename,
                         ::testing::Values(NameCase{"windows_path", "D:\\out\\my part", "my_part"},
                                           NameCase{"source_with_blank", "C:\\data\\annual report.doc",
                                                    "annual_report.doc"},
                                           NameCase{"posix_path", "/tmp/a b/annual report.doc", "annual_report.doc"},
                                           NameCase{"mixed_separators", "a/b\\c d", "c_d"},
                                           NameCase{"no_folder", "rep", "rep"}, NameCase{"blanks_only", "  ", "__"},
                                           NameCase{"non_ascii", "/tmp/Übersicht 1.txt", "Übersicht_1.txt"},
                                           NameCase{"trailing_backslash", "D:\\out\\", ""},
                                           NameCase{"trailing_slash", "/tmp/out/", ""}, NameCase{"empty", "", ""}),
                         [](const auto& row) { return std::string(row.param.name); });

// A folder part keeps its trailing separator. A bare name with no folder gives
// QDir::currentPath(), which this test expects with no separator added.
TEST(SplitDestinationFolder, FolderPartOrCurrentDirectory) {
    EXPECT_EQ(destinationFolder(QStringLiteral("/tmp/out/rep")), QStringLiteral("/tmp/out/"));
    EXPECT_EQ(destinationFolder(QStringLiteral("/tmp/out/")), QStringLiteral("/tmp/out/"));
    EXPECT_EQ(destinationFolder(QStringLiteral("/rep")), QStringLiteral("/"));
    EXPECT_EQ(destinationFolder(QStringLiteral("rep")), QDir::currentPath());
}

// --- byte-exact parts ---

class SplitPartSizes : public ::testing::TestWithParam<qint64> {};

// The part sizes sit around the 64,001-byte blocks seen in the progress test below: one byte
// under, equal, one over, two blocks and many blocks. For 64,001 the source is 192,004 bytes, so
// the parts are 64,001, 64,001, 64,001 and 1.
TEST_P(SplitPartSizes, PartsAreExactSlicesOfTheSource) {
    // Three full parts and a last part of a single byte.
    const qint64 partBytes = GetParam();
    QTemporaryDir tmp;
    const QByteArray source = testfiles::pattern(3 * partBytes + 1, unsigned(partBytes));
    testfiles::write(tmp.filePath("in/source.bin"), source);
    QDir().mkpath(tmp.filePath("out"));

    // splitfile takes the plan, the source path and a destination prefix. Parts are written as
    // prefix.N into the folder of that prefix.
    ASSERT_TRUE(splitfile({bySize(source.size(), partBytes), tmp.filePath("in/source.bin"), tmp.filePath("out/p")}));
    for (qint64 i = 0; i < 4; ++i) {
        const QByteArray part = testfiles::read(tmp.filePath("out/p.%1").arg(i));
        const qint64 expected = i < 3 ? partBytes : 1;
        ASSERT_EQ(part.size(), expected) << "part " << i;
        EXPECT_TRUE(part == source.mid(i * partBytes, expected)) << "part " << i;
    }
    // Besides the four parts, the folder holds one checksum file named after the prefix and two
    // scripts named after the source. Nothing else is left behind.
    EXPECT_EQ(testfiles::listTree(tmp.filePath("out")),
              (QStringList{"p.0", "p.1", "p.2", "p.3", "p.sha256", "source.bin.bat", "source.bin.sh"}));
}

INSTANTIATE_TEST_SUITE_P(AroundTheBuffer, SplitPartSizes, ::testing::Values(64000, 64001, 64002, 128002, 2500000),
                         [](const auto& row) { return std::to_string(row.param); });

// The first split leaves rep.0 and rep.1 at 5,000 bytes and rep.2 at 2,000. The second writes four
// parts of 3,000. If a part were overwritten in place, rep.0 would keep 2,000 stale bytes at its
// end, and the comparison of whole files would catch them.
TEST(SplitPartWriter, ResplitLeavesNothingOfLongerEarlierParts) {
    QTemporaryDir tmp;
    const QByteArray first = testfiles::pattern(12000, 7);
    const QByteArray second = testfiles::pattern(12000, 8);
    testfiles::write(tmp.filePath("a.bin"), first);
    testfiles::write(tmp.filePath("b.bin"), second);
    ASSERT_TRUE(splitfile({bySize(12000, 5000), tmp.filePath("a.bin"), tmp.filePath("rep")}));
    ASSERT_TRUE(splitfile({bySize(12000, 3000), tmp.filePath("b.bin"), tmp.filePath("rep")}));
    for (qsizetype i = 0; i < 4; ++i)
        EXPECT_TRUE(testfiles::read(tmp.filePath("rep.%1").arg(i)) == second.mid(i * 3000, 3000)) << "part " << i;
}

// 1,003 bytes in two parts: the first part gets the odd byte (502 bytes) and the second starts
// right after it (501 bytes), so no byte is lost or repeated.
TEST(SplitPartWriter, ByNumberPartsMeetWithoutLossOrOverlap) {
    QTemporaryDir tmp;
    const QByteArray source = testfiles::pattern(1003, 3);
    testfiles::write(tmp.filePath("s.bin"), source);
    ASSERT_TRUE(splitfile({Plan{Mode::ByNumber, 1003, 1003, 2, 2}, tmp.filePath("s.bin"), tmp.filePath("n")}));
    EXPECT_TRUE(testfiles::read(tmp.filePath("n.0")) == source.left(502));
    EXPECT_TRUE(testfiles::read(tmp.filePath("n.1")) == source.mid(502));
}

// Each part gives one report at its start, one after each block and one at its end. The end report
// already counts the part as done but still names it. For example, "0 150000 p.0" is followed by
// "1 150000 p.0" and then "1 150000 p.1" when p.1 starts. The 500-byte last part needs a single
// block.
TEST(SplitPartWriter, ReportsEachPartAndBlockInOrder) {
    // Parts of 150,000 bytes are copied in blocks of 64,001, 64,001 and 21,998 bytes.
    QTemporaryDir tmp;
    testfiles::write(tmp.filePath("s.bin"), testfiles::pattern(300500));
    QStringList reports;
    JobControl control;
    control.progress = [&](const Progress& p) {
        EXPECT_EQ(p.bytesTotal, 300500);
        EXPECT_EQ(p.filesTotal, 3);
        reports << QStringLiteral("%1 %2 %3").arg(p.filesDone).arg(p.bytesDone).arg(p.current);
        // When a part starts, its file is not there yet; when it ends, it is complete.
        const QString part = tmp.filePath(p.current);
        // Picks out the start reports, where the named part equals the number of parts done and
        // the bytes are exactly whole parts. At that point the writer has not yet created the
        // file.
        if (p.current == QStringLiteral("p.%1").arg(p.filesDone) && p.bytesDone == 150000 * p.filesDone) {
            EXPECT_FALSE(QFileInfo::exists(part)) << p.current.toStdString();
        }
        // Picks out the end reports, which name the part just finished. That file is already at
        // full size: 150,000 bytes for p.0 and p.1, and 500 for p.2.
        if (p.filesDone > 0 && p.current == QStringLiteral("p.%1").arg(p.filesDone - 1)) {
            EXPECT_EQ(QFileInfo(part).size(), p.filesDone < 3 ? 150000 : 500);
        }
    };
    ASSERT_TRUE(splitfile({bySize(300500, 150000), tmp.filePath("s.bin"), tmp.filePath("p")}, control));
    EXPECT_EQ(reports, (QStringList{"0 0 p.0", "0 64001 p.0", "0 128002 p.0", "0 150000 p.0", "1 150000 p.0",
                                    "1 150000 p.1", "1 214001 p.1", "1 278002 p.1", "1 300000 p.1", "2 300000 p.1",
                                    "2 300000 p.2", "2 300500 p.2", "3 300500 p.2"}));
}

// Blanks are replaced in both the part prefix and the source name. The parts, the checksum and
// both scripts go to the folder of the destination path, not of the source.
TEST(SplitPartWriter, NamesAndFolderComeFromTheDestinationPath) {
    QTemporaryDir tmp;
    testfiles::write(tmp.filePath("in/annual report.doc"), testfiles::pattern(3000));
    QDir().mkpath(tmp.filePath("out dir"));
    const SplitResult outcome =
        splitfile({bySize(3000, 1024), tmp.filePath("in/annual report.doc"), tmp.filePath("out dir/my part")});
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->partname, QStringLiteral("my_part"));
    EXPECT_EQ(outcome->sourcename, QStringLiteral("annual_report.doc"));
    EXPECT_EQ(testfiles::listTree(tmp.filePath("out dir")),
              (QStringList{"annual_report.doc.bat", "annual_report.doc.sh", "my_part.0", "my_part.1", "my_part.2",
                           "my_part.sha256"}));
    EXPECT_TRUE(QFileInfo(tmp.filePath("out dir/annual_report.doc.sh")).isExecutable());
}

// --- failures ---

TEST(SplitPartWriter, WriteFailingAfterNBytesStopsTheRun) {
    // 210,000 bytes in parts of 70,000 gives three parts. Only p.1 is opened through FailingFile,
    // so p.0 shows that a part finished before the failure stays complete.
    QTemporaryDir tmp;
    const QByteArray source = testfiles::pattern(210000);
    testfiles::write(tmp.filePath("s.bin"), source);
    // The first block of p.1 (64,001 bytes) fits under the limit, and the second crosses it. What
    // FailingFile accepted up to the limit stays in p.1, as the check below expects.
    const qint64 limit = kPartBufferSize + 5; // the second block of part 1 fails
    const TargetFactory failSecondPart = [&](const QString& path) -> std::unique_ptr<QFile> {
        if (path.endsWith(QStringLiteral(".1")))
            return std::make_unique<FailingFile>(path, limit);
        return std::make_unique<QFile>(path);
    };
    EXPECT_FALSE(
        splitfile({bySize(source.size(), 70000), tmp.filePath("s.bin"), tmp.filePath("p")}, {}, {failSecondPart, {}}));
    // Part 0 complete, part 1 cut where the write failed, nothing after it, no scripts.
    EXPECT_TRUE(testfiles::read(tmp.filePath("p.0")) == source.left(70000));
    EXPECT_TRUE(testfiles::read(tmp.filePath("p.1")) == source.mid(70000, limit));
    // After the failure, nothing is cleaned up: p.0 and the cut p.1 remain. No later part,
    // checksum file or script is written.
    EXPECT_EQ(testfiles::listTree(tmp.path()), (QStringList{"p.0", "p.1", "s.bin"}));
}

// writepart takes a range that counts from 1 and includes both ends. 1 to 100 is a whole 100-byte
// file, and 51 to 101 reaches one byte past the end, so it fails.
TEST(SplitPartWriter, SourceShorterThanTheRangeFails) {
    QTemporaryDir tmp;
    testfiles::write(tmp.filePath("s.bin"), testfiles::pattern(100));
    EXPECT_TRUE(writepart(tmp.filePath("s.bin"), tmp.filePath("whole"), 1, 100));
    EXPECT_FALSE(writepart(tmp.filePath("s.bin"), tmp.filePath("over"), 51, 101));
    EXPECT_FALSE(writepart(tmp.filePath("missing.bin"), tmp.filePath("none"), 1, 1));
    // A source that cannot be read leaves no empty target behind.
    EXPECT_FALSE(QFileInfo::exists(tmp.filePath("none")));
}

TEST(SplitPartWriter, TargetUnderARegularFileFails) {
    QTemporaryDir tmp;
    testfiles::write(tmp.filePath("s.bin"), testfiles::pattern(300));
    // A regular file sits where the destination folder would have to be, so creating the path
    // fails even for a user who may write anywhere.
    testfiles::write(tmp.filePath("plain"));
    // A path through a regular file cannot be created, whoever runs the test.
    EXPECT_FALSE(splitfile({bySize(300, 100), tmp.filePath("s.bin"), tmp.filePath("plain/rep")}));
}

TEST(SplitPartWriter, RefusesToWriteAPartOverTheSource) {
    QTemporaryDir tmp;
    const QByteArray source = testfiles::pattern(300);
    testfiles::write(tmp.filePath("x.1"), source);
    // With the prefix "x", part 1 would be "x.1", which is the source itself. The run is refused
    // before x.0 or any other file is written.
    EXPECT_FALSE(splitfile({bySize(300, 100), tmp.filePath("x.1"), tmp.filePath("x")}));
    EXPECT_TRUE(testfiles::read(tmp.filePath("x.1")) == source);
    EXPECT_EQ(testfiles::listTree(tmp.path()), QStringList{"x.1"});
}

// --- cancelling ---

struct CancelPoint {
    const char* name;
    qint64 atBytes; ///< the run is cancelled from the first report at or beyond this many bytes
    // Both thresholds must be reached by the same report, which is what tells "between_parts"
    // apart from "inside_the_first_part".
    qint64 atFiles; ///< ... that also has at least this many parts done
};

class SplitCancel : public ::testing::TestWithParam<CancelPoint> {};

// The callback only sets the flag, and splitfile reads it through control.cancel, so the run ends
// on its own, from inside the copy loop.
TEST_P(SplitCancel, RemovesThePartsItWrote) {
    // Three parts of 150,000 bytes and one of 10; an earlier, unrelated file in the folder stays.
    QTemporaryDir tmp;
    const QByteArray source = testfiles::pattern(450010);
    testfiles::write(tmp.filePath("s.bin"), source);
    testfiles::write(tmp.filePath("out/keep.txt"), "mine");
    std::atomic<bool> cancel{false};
    qint64 reportsAfterCancel = 0;
    JobControl control;
    control.cancel = &cancel;
    control.progress = [&](const Progress& p) {
        if (cancel)
            ++reportsAfterCancel;
        // Once set, the flag stays set. Later reports are then only counted, to see how soon the
        // writer stops.
        if (p.bytesDone >= GetParam().atBytes && p.filesDone >= GetParam().atFiles)
            cancel = true;
    };
    const SplitResult result =
        splitfile({bySize(source.size(), 150000), tmp.filePath("s.bin"), tmp.filePath("out/p")}, control);
    EXPECT_EQ(result.end, RunEnd::Cancelled);
    EXPECT_FALSE(result);
    // Every part written before the cancel is removed, and no checksum file or script is left. The
    // unrelated keep.txt stays.
    EXPECT_EQ(testfiles::listTree(tmp.filePath("out")), QStringList{"keep.txt"});
    EXPECT_TRUE(testfiles::read(tmp.filePath("s.bin")) == source);
    // It stops at the next block, not at the end of the part: at most the end-of-part report follows.
    EXPECT_LE(reportsAfterCancel, 1);
}

// "after_the_last_block" cancels on the final report, when all four parts are already done. Even
// then the run ends as Cancelled and its parts are removed.
INSTANTIATE_TEST_SUITE_P(Points, SplitCancel,
                         ::testing::Values(CancelPoint{"at_the_start", 0, 0},
                                           CancelPoint{"inside_the_first_part", 64001, 0},
                                           CancelPoint{"between_parts", 150000, 1},
                                           CancelPoint{"inside_a_later_part", 214001, 1},
                                           CancelPoint{"after_the_last_block", 450010, 4}),
                         [](const auto& row) { return std::string(row.param.name); });

// --- joining ---

class SplitJoin : public ::testing::TestWithParam<bool> {};

// The apostrophe and the blanks test the shell quoting: the source becomes "it's_a_file.bin" and
// the prefix "pa_rt". 3 × 64,001 + 17 bytes gives four parts, the last of 17 bytes.
TEST_P(SplitJoin, ShellScriptRebuildsTheSource) {
    const bool withDelete = GetParam();
    QTemporaryDir tmp;
    const QByteArray source = testfiles::pattern(3 * 64001 + 17, 11);
    testfiles::write(tmp.filePath("in/it's a file.bin"), source);
    QDir().mkpath(tmp.filePath("out"));
    QDir().mkpath(tmp.filePath("elsewhere"));
    const SplitResult outcome =
        splitfile({bySize(source.size(), 64001), tmp.filePath("in/it's a file.bin"), tmp.filePath("out/pa rt")});
    ASSERT_TRUE(outcome);
    if (withDelete) {
        // The folder and the script parts come from the result of the split, so appendbatch
        // rewrites the scripts that were just written.
        ASSERT_TRUE(appendbatch(outcome->folder, outcome->scriptParts()));
    }

    // Run directly (shebang and executable bit) from another folder: the script joins in its own folder.
    QProcess sh;
    sh.setWorkingDirectory(tmp.filePath("elsewhere"));
    // It runs with no shell named, so the shebang and the executable bit must be in place. The
    // working directory is elsewhere, so the joined file is only found in out if the script
    // changes to its own folder.
    sh.start(tmp.filePath("out/it's_a_file.bin.sh"), {});
    ASSERT_TRUE(sh.waitForFinished(30000));
    ASSERT_EQ(sh.exitCode(), 0) << sh.readAllStandardError().toStdString();
    EXPECT_TRUE(testfiles::read(tmp.filePath("out/it's_a_file.bin")) == source);
    // Nothing, not even the temporary join file, is created in the working directory.
    EXPECT_EQ(testfiles::listTree(tmp.filePath("elsewhere")), QStringList());
    const QStringList parts{"pa_rt.0", "pa_rt.1", "pa_rt.2", "pa_rt.3"};
    // With the delete option, the shell script removes the parts, the checksum and itself, but
    // leaves the batch file.
    if (withDelete)
        EXPECT_EQ(testfiles::listTree(tmp.filePath("out")), (QStringList{"it's_a_file.bin", "it's_a_file.bin.bat"}));
    else
        EXPECT_EQ(testfiles::listTree(tmp.filePath("out")),
                  QStringList({"it's_a_file.bin", "it's_a_file.bin.bat", "it's_a_file.bin.sh"}) + parts +
                      QStringList{"pa_rt.sha256"});
}

INSTANTIATE_TEST_SUITE_P(DeleteOption, SplitJoin, ::testing::Bool(),
                         [](const auto& row) { return row.param ? "with_delete" : "without_delete"; });

// --- the checks of the shell script ---

struct ShellFault {
    const char* name;
    // Runs after appendbatch, so the script under test is the variant that deletes.
    std::function<void(const QString& folder)> harm; ///< what happens to the parts before the script runs
    bool withSha256sum;                              ///< false: the script finds no sha256sum on its PATH
    const char* message;
};

class SplitShellChecks : public ::testing::TestWithParam<ShellFault> {};

// 3,000 bytes in parts of 1,024 gives parts of 1,024, 1,024 and 952 bytes, the sizes the messages
// quote.
TEST_P(SplitShellChecks, NamesThePartAndDeletesNothing) {
    const ShellFault& c = GetParam();
    QTemporaryDir tmp;
    testfiles::write(tmp.filePath("s.bin"), testfiles::pattern(3000, 4));
    QDir().mkpath(tmp.filePath("out"));
    const SplitResult outcome = splitfile({bySize(3000, 1024), tmp.filePath("s.bin"), tmp.filePath("out/p")});
    ASSERT_TRUE(outcome);
    ASSERT_TRUE(appendbatch(outcome->folder, outcome->scriptParts())); // the variant that deletes the parts
    c.harm(tmp.filePath("out"));
    const QStringList before = testfiles::listTree(tmp.filePath("out"));

    QProcess sh;
    if (!c.withSha256sum) {
        // A PATH with the tools the script uses, but no sha256sum.
        QDir().mkpath(tmp.filePath("bin"));
        // These links give the script every tool it calls except sha256sum, so only the checksum
        // step is missing.
        for (const char* tool : {"dirname", "wc", "sed", "cat", "mv", "rm"})
            ASSERT_TRUE(QFile::link(QStringLiteral("/usr/bin/") + QLatin1String(tool),
                                    tmp.filePath(QStringLiteral("bin/") + QLatin1String(tool))));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PATH"), tmp.filePath("bin"));
        sh.setProcessEnvironment(env);
    }
    // /bin/sh is named by its full path, so the reduced PATH does not stop the shell itself from
    // starting.
    sh.start(QStringLiteral("/bin/sh"), {tmp.filePath("out/s.bin.sh")});
    ASSERT_TRUE(sh.waitForFinished(30000));
    EXPECT_EQ(sh.exitCode(), 1);
    const QStringList errors = QString::fromLocal8Bit(sh.readAllStandardError()).split(QLatin1Char('\n'));
    // Standard error ends with a line break, so the last item of the split is empty and the
    // message is the one before it.
    EXPECT_EQ(errors.at(errors.size() - 2), QString::fromUtf8(c.message)) << errors.join('\n').toStdString();
    // No part, script or checksum deleted; no joined file, not even a partial one under another name.
    EXPECT_EQ(testfiles::listTree(tmp.filePath("out")), before);
    // The source lies outside out, so a file named s.bin in out could only come from a join.
    EXPECT_FALSE(before.contains(QStringLiteral("s.bin")));
}

// A shorter part is reported as short, and a longer one as damaged with its size. A part of the
// right size with a changed byte is only found by sha256sum. If every part matches but the
// checksum file does not, the whole file is blamed. Without sha256sum, the size checks still run.
INSTANTIATE_TEST_SUITE_P(
    Faults, SplitShellChecks,
    ::testing::Values(ShellFault{"missing", [](const QString& out) { QFile::remove(out + "/p.1"); }, true,
                                 "Part 'p.1' is missing. Nothing was joined or deleted."},
                      ShellFault{"short", [](const QString& out) { QFile::resize(out + "/p.1", 1000); }, true,
                                 "Part 'p.1' is short: 1000 of 1024 bytes. Nothing was joined or deleted."},
                      ShellFault{"damaged",
                                 [](const QString& out) {
                                     // Changes one byte at offset 500 in place, so p.1 keeps its
                                     // size of 1,024 and only its hash differs.
                                     QFile f(out + "/p.1");
                                     ASSERT_TRUE(f.open(QIODevice::ReadWrite));
                                     f.seek(500);
                                     f.write("#");
                                 },
                                 true,
                                 "Part 'p.1' is damaged: it does not match 'p.sha256'. Nothing was joined or deleted."},
                      ShellFault{"longer", [](const QString& out) { QFile::resize(out + "/p.0", 1030); }, true,
                                 "Part 'p.0' is damaged: 1030 bytes instead of 1024. Nothing was joined or deleted."},
                      ShellFault{"checksum_file_names_another_file",
                                 [](const QString& out) {
                                     QFile f(out + "/p.sha256");
                                     ASSERT_TRUE(f.open(QIODevice::Append));
                                     // Adds a line for a file named "other", which is not there,
                                     // so sha256sum -c fails while every part still matches its
                                     // own line.
                                     f.write(QByteArray(64, '0') + "  other\n");
                                 },
                                 true, "'p.sha256' does not match the parts. Nothing was joined or deleted."},
                      ShellFault{"short_without_sha256sum", [](const QString& out) { QFile::resize(out + "/p.2", 10); },
                                 false, "Part 'p.2' is short: 10 of 952 bytes. Nothing was joined or deleted."}),
    [](const auto& row) { return std::string(row.param.name); });

// --- checksums, links and the source itself ---

TEST(SplitChecksums, EveryPartHasItsLineForSha256sum) {
    QTemporaryDir tmp;
    // 5 × 64,001 + 3 = 320,008 bytes in parts of 128,002 gives three parts: 128,002, 128,002 and
    // 64,004 bytes.
    const QByteArray source = testfiles::pattern(5 * 64001 + 3, 9);
    testfiles::write(tmp.filePath("s.bin"), source);
    QDir().mkpath(tmp.filePath("out"));
    // A line break in the part name makes sha256sum escape its lines; the file must be written the same way.
    ASSERT_TRUE(splitfile({bySize(source.size(), 128002), tmp.filePath("s.bin"), tmp.filePath("out/x\ny")}));
    QByteArray expected;
    for (qsizetype i = 0; i < 3; ++i)
        expected += "\\" + sha256Hex(source.mid(i * 128002, 128002)) + "  x\\ny." + QByteArray::number(i) + "\n";
    EXPECT_EQ(testfiles::read(tmp.filePath("out/x\ny.sha256")), expected);

    QProcess check;
    check.setWorkingDirectory(tmp.filePath("out"));
    // The file is checked by sha256sum itself, from the parts' folder, since the names in it are
    // bare.
    check.start(QStringLiteral("sha256sum"), {QStringLiteral("-c"), QStringLiteral("x\ny.sha256")});
    ASSERT_TRUE(check.waitForFinished(30000));
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromLocal8Bit(check.readAllStandardOutput()),
              QStringLiteral("\\x\\ny.0: OK\n\\x\\ny.1: OK\n\\x\\ny.2: OK\n"));
}

struct SourceClash {
    const char* name;
    const char* sourceName;  ///< the source, in the destination folder
    const char* destination; ///< destination path below the folder
    const char* hardLink;    ///< a hard link of the source made at this name first; nullptr: none
    const char* clash;       ///< the file of the run found to be the source
};

class SplitSourceClash : public ::testing::TestWithParam<SourceClash> {};

// sourceClash and splitfile must agree on the same job. The refusal comes before anything is
// written, so the tree is the same as before the run.
TEST_P(SplitSourceClash, RefusedBeforeAnythingIsWritten) {
    const SourceClash& c = GetParam();
    QTemporaryDir tmp;
    const QByteArray source = testfiles::pattern(300);
    const QString sourcePath = tmp.filePath(QString::fromUtf8(c.sourceName));
    testfiles::write(sourcePath, source);
    QDir().mkpath(tmp.filePath("sub"));
    // A hard link is the same file under another name, so a clash through one can only be found by
    // the file's identity, not by its path.
    if (c.hardLink) {
        ASSERT_EQ(::link(QFile::encodeName(sourcePath).constData(),
                         QFile::encodeName(tmp.filePath(QString::fromUtf8(c.hardLink))).constData()),
                  0);
    }
    const QStringList before = testfiles::listTree(tmp.path());
    const SplitJob job{bySize(300, 100), sourcePath, tmp.filePath(QString::fromUtf8(c.destination))};
    // The path is expected as built from the destination, so "sub/../x.2" is not reduced to "x.2".
    EXPECT_EQ(sourceClash(job), tmp.filePath(QString::fromUtf8(c.clash)));
    EXPECT_FALSE(splitfile(job));
    EXPECT_TRUE(testfiles::read(sourcePath) == source);
    EXPECT_EQ(testfiles::listTree(tmp.path()), before);
}

// The clashes cover a part by path, a part through "..", a part that is a hard link, the checksum
// file by path, and the shell script as a hard link.
INSTANTIATE_TEST_SUITE_P(Cases, SplitSourceClash,
                         ::testing::Values(SourceClash{"part_by_path", "x.1", "x", nullptr, "x.1"},
                                           SourceClash{"part_through_dot_dot", "x.2", "sub/../x", nullptr,
                                                       "sub/../x.2"},
                                           SourceClash{"part_as_hard_link", "s.bin", "p", "p.1", "p.1"},
                                           SourceClash{"checksum_by_path", "p.sha256", "p", nullptr, "p.sha256"},
                                           SourceClash{"script_as_hard_link", "s.bin", "p", "s.bin.sh", "s.bin.sh"}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(SplitLinks, LinksAtThePlaceOfPartsAndScriptsAreReplacedNotFollowed) {
    QTemporaryDir tmp;
    const QByteArray source = testfiles::pattern(300, 2);
    testfiles::write(tmp.filePath("s.bin"), source);
    testfiles::write(tmp.filePath("victim"), "keep me");
    QDir().mkpath(tmp.filePath("out"));
    // p.1 has no planted link, so the run also writes parts where no link stood.
    const QStringList planted{"p.0", "p.2", "p.sha256", "s.bin.sh", "s.bin.bat"};
    for (const QString& name : planted)
        ASSERT_TRUE(QFile::link(tmp.filePath("victim"), tmp.filePath("out/" + name)));
    ASSERT_TRUE(splitfile({bySize(300, 100), tmp.filePath("s.bin"), tmp.filePath("out/p")}));
    // Each planted link pointed at victim, and victim is unchanged: the writer replaced the links
    // instead of writing through them.
    EXPECT_EQ(testfiles::read(tmp.filePath("victim")), QByteArray("keep me"));
    for (const QString& name : planted)
        EXPECT_FALSE(QFileInfo(tmp.filePath("out/" + name)).isSymLink()) << name.toStdString();
    EXPECT_TRUE(testfiles::read(tmp.filePath("out/p.2")) == source.mid(200));
}

TEST(SplitScripts, ExecutableBitThatCannotBeSetIsMentionedNotFatal) {
    QTemporaryDir tmp;
    testfiles::write(tmp.filePath("s.bin"), testfiles::pattern(300));
    SplitIo io;
    // Every attempt to set the executable bit reports failure. The split itself still succeeds,
    // and the message tells the user to run the script with sh.
    io.makeExecutable = [](int) { return false; };
    const SplitResult outcome = splitfile({bySize(300, 100), tmp.filePath("s.bin"), tmp.filePath("p")}, {}, io);
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->scripts.executable);
    EXPECT_TRUE(outcome->scripts.batchWritten);
    EXPECT_EQ(successText(*outcome),
              QStringLiteral("Specified file splitted in 3 parts.Batch file 's.bin.bat' created.\r\n"
                             "To join all the parts just double click on the batch file.\r\n"
                             "The shell script 's.bin.sh' could not be made executable; run it with: sh s.bin.sh"));
    EXPECT_TRUE(QFileInfo::exists(tmp.filePath("p.2")));
}

TEST(SplitScripts, NameTheInterpreterCannotQuoteGetsNoBatchFile) {
    QTemporaryDir tmp;
    // This name holds quotes and "&", which makes it Unsafe for the batch file in the quoting
    // table of joinscript_test.cpp.
    const QString hostile = QStringLiteral("x\"&calc&\".doc");
    const QByteArray source = testfiles::pattern(300);
    testfiles::write(tmp.filePath("in/" + hostile), source);
    // A batch file left from an earlier split must not stay next to parts that it does not join.
    testfiles::write(tmp.filePath("out/" + hostile + ".bat"), "stale"); // from an earlier split: it must go
    const SplitResult outcome = splitfile({bySize(300, 100), tmp.filePath("in/" + hostile), tmp.filePath("out/p")});
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->scripts.batchWritten);
    // The result keeps the refused name, so the success text can quote it.
    EXPECT_EQ(outcome->scripts.unsafeName, hostile);
    EXPECT_EQ(testfiles::listTree(tmp.filePath("out")),
              (QStringList{"p.0", "p.1", "p.2", "p.sha256", hostile + ".sh"}));
    EXPECT_EQ(successText(*outcome),
              QStringLiteral("Specified file splitted in 3 parts.No batch file was created: the name "
                             "'x\"&calc&\".doc' cannot be written safely for the command interpreter.\r\n"
                             "To join all the parts use Join in this window or the shell script "
                             "'x\"&calc&\".doc.sh'."));
    // The shell script joins it all the same.
    ASSERT_EQ(QProcess::execute(QStringLiteral("/bin/sh"), {tmp.filePath("out/" + hostile + ".sh")}), 0);
    // Running through /bin/sh alone joins the parts into a file under the full hostile name,
    // identical to the source.
    EXPECT_TRUE(testfiles::read(tmp.filePath("out/" + hostile)) == source);
}
