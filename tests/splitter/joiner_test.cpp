// SPDX-License-Identifier: MIT
// Join inside the program: parts split by the part writer are joined back byte for byte (compared with cmp),
// a missing, short or damaged part is named and nothing is written, a failing write leaves nothing behind,
// and the parts are deleted after a verified join only while they are still the files it read.
#include "splitter/blockhasher.h"
#include "splitter/checksumfile.h"
#include "splitter/joiner.h"
#include "splitter/partwriter.h"
#include "splitter/sha256.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <atomic>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/failingfile.h"
#include "support/testfiles.h"

using namespace split;

namespace {

/// `cmp -s`: the two files hold the same bytes.
bool sameBytes(const QString& a, const QString& b) {
    // QProcess::execute returns the exit code of cmp, which is 0 only for equal bytes; if cmp
    // cannot be started it returns a negative value, so a missing tool makes every comparison fail
    // rather than pass.
    return QProcess::execute(QStringLiteral("cmp"), {QStringLiteral("-s"), a, b}) == 0;
}

/// A source split into tmp/parts as "p.0", "p.1", … with the part writer, and an empty tmp/out to join into.
class SplitJoinInProgram : public ::testing::Test {
protected:
    void split(const Plan& plan) {
        // The pattern is exactly plan.filesize bytes long, so the split and the expected totals in
        // later tests always agree with the file on disk.
        source = testfiles::pattern(plan.filesize, 21);
        testfiles::write(tmp.filePath("s.bin"), source);
        ASSERT_TRUE(QDir().mkpath(tmp.filePath("parts")));
        // The output prefix "parts/p" makes the part writer name its parts p.0, p.1, …; the same
        // folder later also holds p.sha256, s.bin.bat and s.bin.sh, as the deletion tests show.
        ASSERT_TRUE(splitfile({plan, tmp.filePath("s.bin"), tmp.filePath("parts/p")}));
        ASSERT_TRUE(QDir().mkpath(tmp.filePath("out")));
    }
    void splitBySize(qint64 filesize, qint64 partBytes) {
        // partCount fills the last field from the sizes, e.g. 3000 bytes in parts of 1024 gives
        // three parts, p.0 to p.2, as the fault and deletion tests expect.
        split(Plan{Mode::BySize, filesize, partBytes, 1, partCount(filesize, partBytes)});
    }
    // Any part may be picked, not only p.0; the round trip also picks p.9 and p.1 and still gets
    // every part back.
    JoinOutcome join(const char* part = "p.0", const JoinIo& io = {}) {
        // The empty JobControl means no progress callback and no cancel flag.
        return joinParts({parts(QString::fromUtf8(part)), tmp.filePath("out")}, {}, io);
    }
    QString parts(const QString& name) const { return tmp.filePath(QStringLiteral("parts/") + name); }

    // Each test gets its own temporary folder, removed with the fixture, so no files carry over
    // between tests.
    QTemporaryDir tmp;
    QByteArray source;
};

} // namespace

// --- joined back ---

struct RoundTrip {
    const char* name;
    Plan plan;
    // Name of the part handed to the join; the rest of the set must be found from it.
    const char* picked;
};

class SplitJoinRoundTrip : public SplitJoinInProgram, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(SplitJoinRoundTrip, ByteIdenticalAndVerified) {
    split(GetParam().plan);
    const JoinOutcome joined = join(GetParam().picked);
    ASSERT_TRUE(joined.joined) << joined.message.toStdString();
    // The joined file takes the parts' stem "p" in the destination, not the source's name s.bin.
    EXPECT_EQ(joined.joinedPath, tmp.filePath("out/p"));
    EXPECT_TRUE(sameBytes(tmp.filePath("s.bin"), joined.joinedPath));
    EXPECT_TRUE(joined.verified);
    // The checksum file is found beside the parts as the stem plus ".sha256".
    EXPECT_EQ(joined.checksumPath, parts("p.sha256"));
    // The count matches the plan even when a middle or last part was picked, so the join gathers
    // all siblings.
    EXPECT_EQ(qint64(joined.parts.size()), GetParam().plan.partcount);
    // Nothing else in the destination: the temporary file became the joined file.
    EXPECT_EQ(testfiles::listTree(tmp.filePath("out")), QStringList{"p"});
    EXPECT_EQ(joinedText(joined), QStringLiteral("Parts joined into '") + tmp.filePath("out/p") +
                                      QStringLiteral("'.\r\nEvery part matched 'p.sha256'."));
}

INSTANTIATE_TEST_SUITE_P(
    Splits, SplitJoinRoundTrip,
    ::testing::Values(
        // Parts larger than a join block, and a last part of one byte.
        RoundTrip{"by_size_one_byte_last", Plan{Mode::BySize, 3 * 1500000 + 1, 1500000, 1, 4}, "p.0"},
        RoundTrip{"exact_multiple_picking_the_last", Plan{Mode::BySize, 10240, 1024, 1, 10}, "p.9"},
        RoundTrip{"by_number_uneven_parts", Plan{Mode::ByNumber, 1001, 1001, 3, 3}, "p.1"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(SplitJoinInProgram, WithoutChecksumFileJoinsUnverifiedAndDeletesNothing) {
    splitBySize(3000, 1024);
    // With p.sha256 gone only the three parts are left to join.
    ASSERT_TRUE(QFile::remove(parts("p.sha256")));
    const JoinOutcome joined = join("p.2");
    ASSERT_TRUE(joined.joined) << joined.message.toStdString();
    EXPECT_FALSE(joined.verified);
    EXPECT_TRUE(sameBytes(tmp.filePath("s.bin"), joined.joinedPath));
    EXPECT_EQ(joinedText(joined), QStringLiteral("Parts joined into '") + tmp.filePath("out/p") +
                                      QStringLiteral("'.\r\nThere was no checksum file, so the parts could not be "
                                                     "checked."));
    // deleteJoinedParts returns the names it kept; after an unverified join it keeps all three,
    // and p.0 is checked to be still on disk.
    EXPECT_EQ(deleteJoinedParts(joined), (QStringList{"p.0", "p.1", "p.2"}));
    EXPECT_TRUE(QFileInfo::exists(parts("p.0")));
}

// --- refused: named, and nothing written ---

struct JoinFault {
    const char* name;
    // Runs after the split and gets the parts folder and the destination folder, so a row can
    // damage either.
    std::function<void(const QString& parts, const QString& out)> harm;
    const char* picked;
    std::function<QString(const QString& parts, const QString& out)> message; ///< before "Nothing was joined."
};

class SplitJoinFaults : public SplitJoinInProgram, public ::testing::WithParamInterface<JoinFault> {};

TEST_P(SplitJoinFaults, NamedAndNothingWritten) {
    const JoinFault& c = GetParam();
    splitBySize(3000, 1024); // p.0 and p.1 of 1024 bytes, p.2 of 952
    c.harm(tmp.filePath("parts"), tmp.filePath("out"));
    // Snapshots are taken after the harm, so the two comparisons below check only what the join
    // itself did.
    const QStringList partsBefore = testfiles::listTree(tmp.filePath("parts"));
    const QStringList outBefore = testfiles::listTree(tmp.filePath("out"));

    const JoinOutcome joined = join(c.picked);
    EXPECT_FALSE(joined.joined);
    EXPECT_EQ(joined.message,
              c.message(tmp.filePath("parts"), tmp.filePath("out")) + QStringLiteral("\r\nNothing was joined."));
    EXPECT_EQ(testfiles::listTree(tmp.filePath("parts")), partsBefore);
    EXPECT_EQ(testfiles::listTree(tmp.filePath("out")), outBefore);
}

namespace {

QString fixed(const char* text) {
    return QString::fromUtf8(text);
}

// Flips one byte in place, so the part keeps its size and only its content changes.
void damageByte(const QString& path, qint64 at) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.seek(at));
    char c = 0;
    ASSERT_TRUE(f.getChar(&c));
    // getChar moved the position one byte on, so the second seek is needed to overwrite the same
    // byte.
    ASSERT_TRUE(f.seek(at));
    // XOR with 0x20 always changes the byte, so the part can no longer match its digest.
    ASSERT_TRUE(f.putChar(char(c ^ 0x20)));
}

} // namespace

INSTANTIATE_TEST_SUITE_P(
    Faults, SplitJoinFaults,
    ::testing::Values(
        JoinFault{"missing", [](const QString& p, const QString&) { QFile::remove(p + "/p.1"); }, "p.0",
                  [](const QString&, const QString&) { return fixed("Part 'p.1' is missing."); }},
        // The checksum file lists three parts, so a missing last part is found too.
        JoinFault{
            "missing_first_and_last",
            [](const QString& p, const QString&) {
                // With p.1 picked and both neighbours gone, each missing part gets its own line,
                // in part order, joined by CRLF.
                QFile::remove(p + "/p.0");
                QFile::remove(p + "/p.2");
            },
            "p.1",
            [](const QString&, const QString&) { return fixed("Part 'p.0' is missing.\r\nPart 'p.2' is missing."); }},
        JoinFault{"short", [](const QString& p, const QString&) { QFile::resize(p + "/p.1", 1000); }, "p.0",
                  [](const QString&, const QString&) { return fixed("Part 'p.1' is short: 1000 of 1024 bytes."); }},
        JoinFault{"short_without_checksum_file",
                  [](const QString& p, const QString&) {
                      // With the checksum file gone, the expected size of 1024 bytes is still
                      // reported for the cut part.
                      QFile::remove(p + "/p.sha256");
                      QFile::resize(p + "/p.0", 10);
                  },
                  "p.0",
                  [](const QString&, const QString&) { return fixed("Part 'p.0' is short: 10 of 1024 bytes."); }},
        JoinFault{"damaged", [](const QString& p, const QString&) { damageByte(p + "/p.1", 700); }, "p.0",
                  [](const QString&, const QString&) {
                      // p.1 keeps its 1024 bytes with one byte changed at offset 700, so only the
                      // digest comparison can tell.
                      return fixed("Part 'p.1' is damaged: it does not match 'p.sha256'.");
                  }},
        JoinFault{"damaged_last_part_shorter", [](const QString& p, const QString&) { QFile::resize(p + "/p.2", 900); },
                  "p.0",
                  [](const QString&, const QString&) {
                      // The last part is 952 bytes; cut to 900 it is reported as damaged, not as
                      // short like the cut p.1 of the "short" row.
                      return fixed("Part 'p.2' is damaged: it does not match 'p.sha256'.");
                  }},
        JoinFault{"empty_last_part", [](const QString& p, const QString&) { QFile::resize(p + "/p.2", 0); }, "p.0",
                  [](const QString&, const QString&) { return fixed("Part 'p.2' is empty."); }},
        JoinFault{"not_a_part", [](const QString&, const QString&) {}, "p.sha256",
                  [](const QString&, const QString&) {
                      // The checksum file itself is picked; "sha256" after the last dot is not a
                      // number, so it is refused by name.
                      return fixed("'p.sha256' is not a part of a split file: its name does not end in a dot and "
                                   "a number.");
                  }},
        JoinFault{"checksum_file_unreadable",
                  [](const QString& p, const QString&) { testfiles::write(p + "/p.sha256", "not a digest\n"); }, "p.0",
                  [](const QString&, const QString&) { return fixed("The checksum file 'p.sha256' cannot be read."); }},
        JoinFault{"checksum_file_lists_other_parts",
                  [](const QString& p, const QString&) {
                      // A well-formed line for q.0, so the file parses but names none of p's
                      // parts.
                      testfiles::write(p + "/p.sha256", checksumLine(QByteArray(64, 'a'), QStringLiteral("q.0")));
                  },
                  "p.0",
                  [](const QString&, const QString&) {
                      return fixed("The checksum file 'p.sha256' does not list the parts of 'p'.");
                  }},
        // The file the parts were cut from, or anything else under the joined name, is never replaced.
        JoinFault{
            "joined_name_exists",
            [](const QString&, const QString& o) { testfiles::write(o + "/p", "the file the parts were cut from"); },
            "p.0",
            [](const QString&, const QString& o) {
                // o is the destination folder, so the message carries the full path of the
                // existing file, and the tree comparison shows it untouched.
                return QStringLiteral("'") + o + QStringLiteral("/p' already exists; it is not replaced.");
            }},
        JoinFault{"joined_name_is_a_hard_link_of_a_part",
                  [](const QString& p, const QString& o) {
                      // ::link returns 0 on success; out/p is then the same file as p.1 under
                      // another name, and is refused with the same message as an ordinary file.
                      ASSERT_EQ(
                          ::link(QFile::encodeName(p + "/p.1").constData(), QFile::encodeName(o + "/p").constData()),
                          0);
                  },
                  "p.0",
                  [](const QString&, const QString& o) {
                      return QStringLiteral("'") + o + QStringLiteral("/p' already exists; it is not replaced.");
                  }},
        JoinFault{"joined_name_is_a_dangling_link",
                  [](const QString& p, const QString& o) { QFile::link(p + "/nowhere", o + "/p"); }, "p.0",
                  [](const QString&, const QString& o) {
                      // A symbolic link to a missing target does not exist for QFileInfo::exists,
                      // yet it still counts as an existing name and is refused.
                      return QStringLiteral("'") + o + QStringLiteral("/p' already exists; it is not replaced.");
                  }}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(SplitJoinInProgram, DestinationFolderMustExist) {
    splitBySize(3000, 1024);
    // joinParts is called directly; the folder given does not exist.
    const JoinOutcome joined = joinParts({parts("p.0"), tmp.filePath("nowhere")});
    EXPECT_FALSE(joined.joined);
    EXPECT_EQ(joined.message, QStringLiteral("The folder '") + tmp.filePath("nowhere") +
                                  QStringLiteral("' does not exist.\r\nNothing was joined."));
    // The missing folder is not created by the failed join.
    EXPECT_FALSE(QFileInfo::exists(tmp.filePath("nowhere")));
}

TEST_F(SplitJoinInProgram, WriteFailingAfterNBytesLeavesNothing) {
    splitBySize(4500000, 1500000);
    JoinIo io;
    // makeTarget lets the test supply the output file; this one is made with a limit of one join
    // block plus 7 bytes, so the failure comes after the first block has been written.
    io.makeTarget = [](const QString& path) { return std::make_unique<FailingFile>(path, kJoinBlockSize + 7); };
    const JoinOutcome joined = join("p.0", io);
    EXPECT_FALSE(joined.joined);
    EXPECT_EQ(joined.message, QStringLiteral("The joined file cannot be written in '") + tmp.filePath("out") +
                                  QStringLiteral("'.\r\nNothing was joined."));
    // The temporary output file is removed too, leaving the destination empty.
    EXPECT_EQ(testfiles::listTree(tmp.filePath("out")), QStringList());
    // 4500000 / 1500000 gives p.0, p.1, p.2, plus p.sha256 matching "^p\.", so 4 entries means no
    // part was touched.
    EXPECT_EQ(testfiles::listTree(tmp.filePath("parts")).filter(QRegularExpression(QStringLiteral("^p\\."))).size(), 4);
}

// --- progress and cancelling ---

TEST_F(SplitJoinInProgram, ReportsBytesAndPartsToTheEnd) {
    // Four parts, the last one byte, so the final report must count 4500001 bytes and 4 files.
    splitBySize(3 * 1500000 + 1, 1500000);
    std::vector<Progress> reports;
    JobControl control;
    control.progress = [&](const Progress& p) { reports.push_back(p); };
    const JoinOutcome joined = joinParts({parts("p.0"), tmp.filePath("out")}, control);
    ASSERT_TRUE(joined.joined) << joined.message.toStdString();
    ASSERT_FALSE(reports.empty());
    // Both counters may stay the same between reports but never go down.
    for (size_t i = 1; i < reports.size(); ++i) {
        EXPECT_GE(reports[i].bytesDone, reports[i - 1].bytesDone);
        EXPECT_GE(reports[i].filesDone, reports[i - 1].filesDone);
    }
    // The first report names the picked part and the last names p.3, the last part read.
    EXPECT_EQ(reports.front().current, QStringLiteral("p.0"));
    EXPECT_EQ(reports.back().bytesDone, 3 * 1500000 + 1);
    EXPECT_EQ(reports.back().bytesTotal, 3 * 1500000 + 1);
    EXPECT_EQ(reports.back().filesDone, 4);
    EXPECT_EQ(reports.back().filesTotal, 4);
    EXPECT_EQ(reports.back().current, QStringLiteral("p.3"));
}

class SplitJoinCancel : public SplitJoinInProgram, public ::testing::WithParamInterface<qint64> {};

TEST_P(SplitJoinCancel, LeavesNothingBehind) {
    // Cancelled from the first report at or beyond this many bytes: inside a part or between parts.
    splitBySize(4500000, 1500000);
    // The join polls this flag; the progress callback sets it, so cancelling happens at a known
    // report.
    std::atomic<bool> cancel{false};
    JobControl control;
    control.cancel = &cancel;
    control.progress = [&](const Progress& p) {
        // GetParam is the byte threshold from the instantiation below.
        if (p.bytesDone >= GetParam())
            cancel = true;
    };
    const QStringList partsBefore = testfiles::listTree(tmp.filePath("parts"));
    const JoinOutcome joined = joinParts({parts("p.0"), tmp.filePath("out")}, control);
    EXPECT_FALSE(joined.joined);
    EXPECT_TRUE(joined.cancelled);
    // A cancelled join also sets cancelled, and the message differs from the fault messages.
    EXPECT_EQ(joined.message, QStringLiteral("The join was cancelled.\r\nNothing was joined."));
    EXPECT_EQ(testfiles::listTree(tmp.filePath("out")), QStringList());
    EXPECT_EQ(testfiles::listTree(tmp.filePath("parts")), partsBefore);
}

// kJoinBlockSize stops inside p.0, 1500000 at the end of p.0 between parts, and 4500000 after the
// last byte, where the join must still leave nothing.
INSTANTIATE_TEST_SUITE_P(Points, SplitJoinCancel, ::testing::Values(kJoinBlockSize, 1500000, 3 * 1500000),
                         [](const auto& row) { return "at_" + std::to_string(row.param); });

// --- deleting the parts after a verified join ---

TEST_F(SplitJoinInProgram, DeletesThePartsAndTheChecksumFileOnly) {
    splitBySize(3000, 1024);
    const JoinOutcome joined = join();
    ASSERT_TRUE(joined.verified);
    // After a verified join the three parts and p.sha256 are all deleted and no name is returned
    // as kept.
    EXPECT_EQ(deleteJoinedParts(joined), QStringList());
    // The two script files the part writer left in the folder are not deleted.
    EXPECT_EQ(testfiles::listTree(tmp.filePath("parts")), (QStringList{"s.bin.bat", "s.bin.sh"}));
    EXPECT_TRUE(sameBytes(tmp.filePath("s.bin"), tmp.filePath("out/p")));
}

TEST_F(SplitJoinInProgram, APartReplacedAfterTheJoinIsKept) {
    splitBySize(3000, 1024);
    const JoinOutcome joined = join();
    ASSERT_TRUE(joined.verified);
    // Same name and bytes, but another file than the one the join read.
    const QByteArray bytes = testfiles::read(parts("p.1"));
    ASSERT_TRUE(QFile::remove(parts("p.1")));
    testfiles::write(parts("p.1"), bytes);
    // Only the replaced p.1 is kept and named; the others are still deleted.
    EXPECT_EQ(deleteJoinedParts(joined), QStringList{"p.1"});
    EXPECT_EQ(testfiles::listTree(tmp.filePath("parts")), (QStringList{"p.1", "s.bin.bat", "s.bin.sh"}));
}

// --- the checksum file and the hashing ---

TEST(SplitSha256, KnownDigests) {
    // Fixed expected digests for a three-byte input and for an empty input, in lowercase hex.
    EXPECT_EQ(sha256Hex("abc"), QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    EXPECT_EQ(sha256Hex(""), QByteArray("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
}

class SplitBlockHasher : public ::testing::TestWithParam<int> {};

TEST_P(SplitBlockHasher, DigestsInFileOrderWhateverThePool) {
    // Three files of 0, 1 and 100 blocks of 1000 bytes; a block taken and given back is not hashed.
    const QByteArray data = testfiles::pattern(100000, 5);
    std::vector<qint64> ready;
    // Blocks of 1000 bytes, a pool size from the parameter, and a callback that records each file
    // index when its digest is ready.
    BlockHasher hasher(1000, GetParam(), [&ready](qint64 file, const QByteArray&) { ready.push_back(file); });
    // Ending a file with no blocks gives file 0 the digest of empty input.
    hasher.endFile();
    BlockHasher::Block& unused = hasher.take();
    // A block given back without hash adds nothing to file 1.
    hasher.giveBack(unused);
    BlockHasher::Block& one = hasher.take();
    std::memcpy(one.bytes.data(), "abc", 3);
    // A block may hold fewer bytes than its capacity; only size bytes are hashed.
    one.size = 3;
    hasher.hash(one);
    hasher.endFile();
    for (qsizetype i = 0; i < 100; ++i) {
        BlockHasher::Block& block = hasher.take();
        std::memcpy(block.bytes.data(), data.constData() + i * 1000, 1000);
        block.size = 1000;
        hasher.hash(block);
    }
    hasher.endFile();
    // Whatever the pool size, the digests come in file order and match hashing each file's bytes
    // at once, so blocks are hashed in the order given.
    EXPECT_EQ(hasher.finish(), (std::vector<QByteArray>{sha256Hex(""), sha256Hex("abc"), sha256Hex(data)}));
    // The callback runs once per file, in file order, even with 16 blocks in the pool.
    EXPECT_EQ(ready, (std::vector<qint64>{0, 1, 2}));
}

INSTANTIATE_TEST_SUITE_P(Pools, SplitBlockHasher, ::testing::Values(1, 4, 16),
                         [](const auto& row) { return "pool_" + std::to_string(row.param); });

struct ChecksumCase {
    const char* name;
    QString part;
    QByteArray line;
};

class SplitChecksumLine : public ::testing::TestWithParam<ChecksumCase> {};

TEST_P(SplitChecksumLine, WrittenAsSha256sumAndReadBack) {
    // 64 hex digits, a well-formed digest.
    const QByteArray hex(64, 'c');
    EXPECT_EQ(checksumLine(hex, GetParam().part), GetParam().line);
    EXPECT_EQ(parseChecksums(GetParam().line), (std::vector<ChecksumEntry>{{GetParam().part, hex}}));
}

INSTANTIATE_TEST_SUITE_P(
    Names, SplitChecksumLine,
    ::testing::Values(
        ChecksumCase{"plain", QStringLiteral("rep.0"), QByteArray(64, 'c') + "  rep.0\n"},
        ChecksumCase{"backslash", QStringLiteral("a\\b.0"), "\\" + QByteArray(64, 'c') + "  a\\\\b.0\n"},
        ChecksumCase{"line_breaks", QStringLiteral("a\r\nb.0"), "\\" + QByteArray(64, 'c') + "  a\\r\\nb.0\n"},
        ChecksumCase{"blank_and_utf8", QStringLiteral("Über sicht.0"), QByteArray(64, 'c') + "  Über sicht.0\n"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(SplitChecksumFile, RejectsWhatIsNotADigestLine) {
    const QByteArray digest(64, 'a');
    // The binary marker " *" and uppercase hex digits are both accepted.
    EXPECT_TRUE(parseChecksums(digest + " *rep.0\n" + digest.toUpper() + "  rep.1\n"));
    EXPECT_EQ(parseChecksums(digest + " *rep.0\n")->front().name, QStringLiteral("rep.0"));
    // 63 digits are too few for a digest.
    EXPECT_FALSE(parseChecksums(digest.left(63) + "  rep.0\n"));
    // 'g' is not a hex digit.
    EXPECT_FALSE(parseChecksums(QByteArray(64, 'g') + "  rep.0\n"));
    // One space must be followed by '*'.
    EXPECT_FALSE(parseChecksums(digest + " rep.0\n"));
    // A line with no name is refused.
    EXPECT_FALSE(parseChecksums(digest + "  \n"));
    // \q is not a known escape, so the whole file is refused.
    EXPECT_FALSE(parseChecksums("\\" + digest + "  a\\qb\n"));
}
