// SPDX-License-Identifier: MIT
// The extraction layer against archives made by real peers and against hostile archives.
#include "support/peers.h"
#include "support/testfiles.h"
#include "unzip/extract.h"
#include "unzip/fuzzseeds.h"
#include "unzip/wizunzip.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <atomic>
#include <cerrno>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using unzip::ExtractOptions;
using unzip::ExtractResult;

// Every failure must carry a reason. Names come back in the order the extractor reported them, and
// tests compare that order exactly.
QStringList failedNames(const ExtractResult& r) {
    QStringList names;
    for (const unzip::EntryFailure& f : r.failures) {
        EXPECT_FALSE(f.reason.isEmpty()) << f.name.toStdString();
        names << f.name;
    }
    return names;
}

/// Files the extractor left under a temporary name.
QStringList leftovers(const QString& root) {
    // The marker is matched anywhere in the relative path, so a temporary file in any subfolder
    // counts.
    return testfiles::listTree(root).filter(QStringLiteral(".~qb"));
}

// Each test gets its own temporary folder. target is not created here, so tests can check whether
// extraction made it.
class UnzipExtract : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    QString archive = tmp.filePath("a.zip");
    QString target = tmp.filePath("target");

    /// The record of the library-shaped call as the program fills it: quiet, folders made, overwriting.
    static DCL quietCall(const QByteArray& zipName, const QByteArray& dir) {
        DCL dcl;
        dcl.fQuiet = 2;
        dcl.ndflag = 1;
        dcl.noflag = 1;
        // The record holds raw pointers into zipName and dir, so both byte arrays must outlive
        // every call that uses it.
        dcl.lpszZipFN = zipName.constData();
        dcl.lpszExtractDir = dir.constData();
        return dcl;
    }

    // The relative listings must match first, which stops the test on any difference. Then each
    // non-folder entry's bytes are compared.
    void expectSameTree(const QString& src, const QString& out) {
        const QStringList tree = testfiles::listTree(src);
        ASSERT_EQ(testfiles::listTree(out), tree);
        for (const QString& rel : tree)
            if (!rel.endsWith('/')) {
                EXPECT_EQ(testfiles::read(out + '/' + rel), testfiles::read(src + '/' + rel)) << rel.toStdString();
            }
    }
};

TEST_F(UnzipExtract, InfoZipTreeComesOutWithItsBytesTimesAndExecutableBit) {
    const QString src = tmp.filePath("src");
    testfiles::makeFolders(src, {"empty", "docs/deep"});
    testfiles::write(src + "/.hidden", "dot");
    testfiles::write(src + "/zero.txt");
    testfiles::write(src + "/docs/readme.txt", QByteArray(5000, 'r'));
    testfiles::write(src + "/docs/deep/data.bin", testfiles::pattern(300000));
    testfiles::write(src + "/Müller.txt", "umlaut");
    testfiles::write(src + "/run.sh", "#!/bin/sh\n");
    // An owner execute bit that the archive must carry into the extracted run.sh.
    QFile::setPermissions(src + "/run.sh", QFile::permissions(src + "/run.sh") | QFile::ExeOwner | QFile::ExeUser);
    const QDateTime when(QDate(2001, 2, 3), QTime(4, 5, 6), Qt::UTC);
    QFile readme(src + "/docs/readme.txt");
    ASSERT_TRUE(readme.open(QIODevice::ReadWrite));
    // The modification time is set after writing so that it is not touched again. It is compared
    // in UTC after extraction.
    ASSERT_TRUE(readme.setFileTime(when, QFileDevice::FileModificationTime));
    readme.close();
    // zip runs only after every time and mode is set, so the archive records them.
    peers::zipFolder(src, archive);

    fuzzseeds::keepFile("zip", archive);

    const ExtractResult r = unzip::extractArchive(archive, target);

    EXPECT_TRUE(r.complete()) << unzip::failureReport(archive, target, r).toStdString();
    // Together with complete(), this means no entry, folders included, was left uncounted.
    EXPECT_EQ(r.done, r.entries);
    expectSameTree(src, target);
    EXPECT_TRUE(QFileInfo(target + "/run.sh").isExecutable());
    EXPECT_FALSE(QFileInfo(target + "/docs/readme.txt").isExecutable());
    EXPECT_EQ(QFileInfo(target + "/docs/readme.txt").lastModified().toUTC(), when);
}

TEST_F(UnzipExtract, PythonStoredAndDeflatedEntriesAndEveryNameEncoding) {
    // patch rewrites the name in both the local header and the central directory (count 2). The
    // result is a name in CP437 bytes with no UTF-8 flag, which must come out as "Müller.txt".
    peers::python(archive, R"(
make([("stored.txt", b"kept as is", zipfile.ZIP_STORED),
      ("deflated.txt", b"squeeze " * 4000, zipfile.ZIP_DEFLATED),
      ("Grüße.txt", b"utf-8 flag"),
      ("M?ller.txt", b"cp437"),
      ("win\\sub\\file.txt", b"backslashes"),
      ("./", b""), ("win/./sub/", b"")])
# Python flags every non-ASCII name as UTF-8; an old DOS tool stores CP437 bytes and no flag.
patch(b"M?ller.txt", b"M\x81ller.txt", 2)
)");

    fuzzseeds::keepFile("zip", archive);

    const ExtractResult r = unzip::extractArchive(archive, target);

    EXPECT_TRUE(r.complete()) << unzip::failureReport(archive, target, r).toStdString();
    // The "./" entry adds nothing. "win/./sub/" and the backslashed name share the folders "win/"
    // and "win/sub/".
    EXPECT_EQ(testfiles::listTree(target), (QStringList{"Grüße.txt", "Müller.txt", "deflated.txt", "stored.txt", "win/",
                                                        "win/sub/", "win/sub/file.txt"}));
    EXPECT_EQ(testfiles::read(target + "/stored.txt"), "kept as is");
    EXPECT_EQ(testfiles::read(target + "/deflated.txt"), QByteArray("squeeze ").repeated(4000));
    EXPECT_EQ(testfiles::read(target + "/Grüße.txt"), "utf-8 flag");
    EXPECT_EQ(testfiles::read(target + "/Müller.txt"), "cp437");
    EXPECT_EQ(testfiles::read(target + "/win/sub/file.txt"), "backslashes");
}

TEST_F(UnzipExtract, Zip64RecordsAreRead) {
    const QString src = tmp.filePath("src");
    testfiles::write(src + "/a/one.bin", testfiles::pattern(70000));
    testfiles::write(src + "/two.txt", "two");
    peers::zipFolder(src, archive, {"-fz"});
    // -fz forces Zip64 records even for small files. The check makes sure the peer really wrote
    // them.
    ASSERT_TRUE(testfiles::read(archive).contains(QByteArray("PK\x06\x06", 4))) << "no Zip64 end record";

    fuzzseeds::keepFile("zip", archive);

    const ExtractResult r = unzip::extractArchive(archive, target);

    EXPECT_TRUE(r.complete()) << unzip::failureReport(archive, target, r).toStdString();
    expectSameTree(src, target);
}

TEST_F(UnzipExtract, ExistingFilesAreReplacedAndOthersKept) {
    testfiles::write(target + "/a.txt", "an older and longer content");
    testfiles::write(target + "/keep.txt", "not in the archive");
    testfiles::write(target + "/ro.txt", "read-only");
    // Owner read-only: replacing ro.txt must still succeed.
    QFile::setPermissions(target + "/ro.txt", QFile::ReadOwner);
    peers::python(archive, R"(make([("a.txt", b"new"), ("ro.txt", b"replaced")]))");

    fuzzseeds::keepFile("zip", archive);

    const ExtractResult r = unzip::extractArchive(archive, target);

    EXPECT_TRUE(r.complete()) << unzip::failureReport(archive, target, r).toStdString();
    EXPECT_EQ(testfiles::read(target + "/a.txt"), "new");
    EXPECT_EQ(testfiles::read(target + "/ro.txt"), "replaced");
    EXPECT_EQ(testfiles::read(target + "/keep.txt"), "not in the archive");
    // keep.txt stays, so extraction never clears files the archive does not name.
    EXPECT_EQ(testfiles::listTree(target), (QStringList{"a.txt", "keep.txt", "ro.txt"}));
}

TEST_F(UnzipExtract, TestingReadsEveryEntryChecksItAndWritesNothing) {
    // Six entries: a folder, deflated and stored files, a link, a bzip2 entry, and a stored file
    // whose data is changed after its CRC was written.
    peers::python(archive, R"(
make([("d/", b""), ("d/a.txt", b"a" * 5000), ("s.bin", bytes(range(256)) * 4, zipfile.ZIP_STORED),
      link("l", "s.bin"), ("bz.txt", b"bz" * 3000, zipfile.ZIP_BZIP2),
      ("bad.txt", b"B" * 1000 + b"end", zipfile.ZIP_STORED)])
patch(b"B" * 1000 + b"end", b"B" * 1000 + b"END"))");
    ExtractOptions options;
    options.mode = ExtractOptions::Mode::Test;

    fuzzseeds::keepFile("zip", archive);
    const ExtractResult r = unzip::extractArchive(archive, target, options);

    // Every entry is counted. Five pass, the folder, link and bzip2 entry included.
    EXPECT_EQ(r.entries, 6);
    EXPECT_EQ(r.done, 5);
    EXPECT_EQ(failedNames(r), QStringList{"bad.txt"});
    EXPECT_TRUE(r.failures.front().reason.contains("CRC")) << r.failures.front().reason.toStdString();
    // Test mode does not even create the target folder.
    EXPECT_FALSE(QFileInfo::exists(target));
}

// --- Hostile archives: nothing may appear outside the target, nothing broken inside it. ---

struct Hostile {
    // Also names the generated test through the instantiation's name function.
    const char* name;
    const char* python; ///< builds ARCHIVE; empty: `shell` does
    const char* shell;
    QStringList refused;    ///< entries reported as not extracted; OUTSIDE stands for the outside folder
    bool wholeArchive;      ///< the archive itself is refused: nothing is written
    QStringList targetTree; ///< what the target holds afterwards
    // target/lnk is made a link to the outside folder before the archive is extracted.
    bool linkInTarget = false;
    bool oldFileInTarget = false; ///< target/bad.txt holds "old" before, and must still
};

// Lets gtest print a failing parameter by its name instead of its raw bytes.
void PrintTo(const Hostile& c, std::ostream* os) {
    *os << c.name;
}

class UnzipHostileArchive : public ::testing::TestWithParam<Hostile> {};

TEST_P(UnzipHostileArchive, IsRefusedWithoutWritingOutsideOrLeavingBrokenFiles) {
    const Hostile& c = GetParam();
    QTemporaryDir tmp;
    const QString archive = tmp.filePath("a.zip");
    const QString target = tmp.filePath("target");
    const QString outside = tmp.filePath("outside");
    QDir().mkpath(outside);
    QDir().mkpath(target);
    // The shell builds its archive inside work, so its source files sit outside target and are
    // part of the snapshot taken below.
    QDir().mkpath(tmp.filePath("work"));
    if (c.linkInTarget) {
        ASSERT_TRUE(QFile::link(outside, target + "/lnk"));
    }
    if (c.oldFileInTarget)
        testfiles::write(target + "/bad.txt", "old");
    // An empty python text selects the shell script.
    if (*c.python)
        peers::python(archive, QString::fromUtf8(c.python), outside);
    else
        peers::shell(archive, tmp.filePath("work"), QString::fromUtf8(c.shell));
    const auto outsideTarget = [&] {
        // Everything under tmp except target: the archive, outside and work. The lookahead drops
        // every relative path that starts with "target/", the folder's own "target/" line
        // included.
        return testfiles::listTree(tmp.path()).filter(QRegularExpression("^(?!target/)"));
    };
    // Taken after the archive is built, so only what extraction does is compared.
    const QStringList before = outsideTarget();

    fuzzseeds::keepFile("zip", archive);

    const ExtractResult r = unzip::extractArchive(archive, target);

    EXPECT_FALSE(r.complete());
    EXPECT_EQ(outsideTarget(), before);
    // outside must stay empty even when a link in target or in the archive points at it.
    EXPECT_TRUE(testfiles::listTree(outside).isEmpty());
    EXPECT_EQ(testfiles::listTree(target), c.targetTree);
    // The Absolute case's entry name holds the real outside path, so the placeholder is replaced
    // before names are compared.
    const QStringList refused = QStringList(c.refused).replaceInStrings("OUTSIDE", outside);
    EXPECT_EQ(failedNames(r), refused);
    EXPECT_EQ(!r.archiveProblem.isEmpty(), c.wholeArchive) << r.archiveProblem.toStdString();
    if (c.oldFileInTarget) {
        EXPECT_EQ(testfiles::read(target + "/bad.txt"), "old");
    }
    const QString report = unzip::failureReport(archive, target, r);
    EXPECT_TRUE(report.contains(archive));
    for (const QString& name : refused)
        EXPECT_TRUE(report.contains(name + ": ")) << report.toStdString();
}

// The target afterwards when only good.txt is extracted.
const QStringList kGood{"good.txt"};

// Truncated and OverlappingEntries are refused whole, so the empty target stays empty.
// OverlappingEntries sets the second central record's local-header offset (four bytes at 42, per
// the ZIP format) to 0, so both entries share the first header. BadCrc and CorruptDeflateStream
// must fail bad.txt yet leave its old content. In LinkAlreadyInTarget the link stays and is listed
// as plain "lnk". Encrypted with no password reports only the encrypted entry.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnzipHostileArchive,
    ::testing::Values(
        Hostile{
            "DotDot", R"(make([("../evil.txt", b"evil"), ("good.txt", b"good")]))", "", {"../evil.txt"}, false, kGood},
        Hostile{"DotDotDeep",
                R"(make([("a/../../evil.txt", b"evil"), ("good.txt", b"good")]))",
                "",
                {"a/../../evil.txt"},
                false,
                kGood},
        Hostile{"Absolute",
                R"(make([(OUTSIDE + "/evil.txt", b"evil"), ("good.txt", b"good")]))",
                "",
                {"OUTSIDE/evil.txt"},
                false,
                kGood},
        Hostile{"DriveLetter",
                R"(make([("C:\\evil.txt", b"evil"), ("good.txt", b"good")]))",
                "",
                {"C:\\evil.txt"},
                false,
                kGood},
        Hostile{"BackslashTraversal",
                R"(make([("..\\evil.txt", b"evil"), ("a\\..\\..\\evil2.txt", b"evil"), ("good.txt", b"good")]))",
                "",
                {"..\\evil.txt", "a\\..\\..\\evil2.txt"},
                false,
                kGood},
        Hostile{"LinkEntryThenEntryThroughIt",
                R"(make([link("lnk", OUTSIDE), ("lnk/evil.txt", b"evil"), ("good.txt", b"good")]))",
                "",
                {"lnk", "lnk/evil.txt"},
                false,
                kGood},
        Hostile{"LinkAlreadyInTarget",
                R"(make([("lnk/evil.txt", b"evil"), ("lnk/deeper/evil.txt", b"evil"), ("good.txt", b"good")]))",
                "",
                {"lnk/evil.txt", "lnk/deeper/evil.txt"},
                false,
                {"good.txt", "lnk"},
                true},
        Hostile{"Truncated",
                R"(
make([("good.txt", b"good"), ("big.bin", bytes(range(256)) * 400)])
d = open(ARCHIVE, "rb").read()
open(ARCHIVE, "wb").write(d[:len(d) // 2]))",
                "",
                {},
                true,
                {}},
        Hostile{"BadCrc",
                R"(
make([("good.txt", b"good"), ("bad.txt", b"A" * 1000 + b"end", zipfile.ZIP_STORED)])
patch(b"A" * 1000 + b"end", b"A" * 1000 + b"END"))",
                "",
                {"bad.txt"},
                false,
                {"bad.txt", "good.txt"},
                false,
                true},
        Hostile{"CorruptDeflateStream",
                R"(
make([("bad.txt", bytes(range(256)) * 64), ("good.txt", b"good")])
at, size = data_span("bad.txt")
d = bytearray(open(ARCHIVE, "rb").read())
for i in range(at + size // 3, at + size // 2):
    d[i] ^= 0x5a
open(ARCHIVE, "wb").write(bytes(d)))",
                "",
                {"bad.txt"},
                false,
                {"bad.txt", "good.txt"},
                false,
                true},
        Hostile{"OverlappingEntries",
                R"(
make([("bomb.txt", b"0" * 100000), ("good.txt", b"good")])
d = open(ARCHIVE, "rb").read()
second = d.find(b"PK\x01\x02", d.find(b"PK\x01\x02") + 1)
open(ARCHIVE, "wb").write(d[:second + 42] + struct.pack("<I", 0) + d[second + 46:]))",
                "",
                {},
                true,
                {}},
        Hostile{"Encrypted",
                "",
                R"(printf secret > secret.txt; printf good > good.txt
zip -q -P pw "$ARCHIVE" secret.txt; zip -q "$ARCHIVE" good.txt)",
                {"secret.txt"},
                false,
                kGood}),
    [](const ::testing::TestParamInfo<Hostile>& row) { return std::string(row.param.name); });

// --- Writing that fails part-way. ---

TEST_F(UnzipExtract, FullDiskKeepsTheOldFileStopsAndSaysSo) {
    testfiles::write(target + "/b.bin", "old b");
    peers::python(archive, R"(make([("a.txt", b"a"), ("b.bin", bytes(range(256)) * 8192), ("c.txt", b"c")]))");
    ExtractOptions options;
    // A 1 MiB budget: a.txt fits, but b.bin (256 * 8192 = 2,097,152 bytes) runs out part-way, so
    // c.txt is never tried.
    qint64 budget = 1 << 20;
    // Replaces the extractor's write call. It gives short writes up to the budget, then -1 with
    // ENOSPC, as write(2) does on a full disk.
    options.write = [&budget](int fd, const void* data, size_t size) -> ssize_t {
        if (budget <= 0) {
            errno = ENOSPC;
            return -1;
        }
        const auto n = static_cast<size_t>(std::min<qint64>(budget, static_cast<qint64>(size)));
        budget -= static_cast<qint64>(n);
        // Once the budget is smaller than the request, the write is short, and the extractor must
        // cope with that before it sees the error.
        return ::write(fd, data, n);
    };

    fuzzseeds::keepFile("zip", archive);

    const ExtractResult r = unzip::extractArchive(archive, target, options);

    EXPECT_EQ(r.code, ExtractResult::Code::DiskFull);
    EXPECT_EQ(failedNames(r), QStringList{"b.bin"});
    EXPECT_EQ(r.notAttempted, 1);
    EXPECT_EQ(testfiles::listTree(target), (QStringList{"a.txt", "b.bin"}));
    // b.bin keeps "old b", so the partial new data never replaced it. The leftovers check shows no
    // temporary file stayed behind.
    EXPECT_EQ(testfiles::read(target + "/b.bin"), "old b");
    EXPECT_TRUE(leftovers(target).isEmpty());
    EXPECT_TRUE(unzip::failureReport(archive, target, r).contains("the disk is full"));
}

TEST_F(UnzipExtract, TargetThatIsAFileIsReportedAndNothingIsWritten) {
    testfiles::write(target, "a file, not a folder");
    peers::python(archive, R"(make([("a.txt", b"a")]))");

    fuzzseeds::keepFile("zip", archive);

    const ExtractResult r = unzip::extractArchive(archive, target);

    EXPECT_EQ(r.code, ExtractResult::Code::TargetUnusable);
    EXPECT_TRUE(r.archiveProblem.contains("not a folder")) << r.archiveProblem.toStdString();
    // The file standing where the folder should be is left unchanged.
    EXPECT_EQ(testfiles::read(target), "a file, not a folder");
}

TEST_F(UnzipExtract, UnwritableFolderIsReportedPerEntry) {
    QDir().mkpath(target);
    // Read and enter only. Root ignores these bits, which access() reveals, and then the test is
    // skipped.
    QFile::setPermissions(target, QFile::ReadOwner | QFile::ExeOwner);
    if (::access(QFile::encodeName(target).constData(), W_OK) == 0)
        GTEST_SKIP() << "permissions do not bind this user (root)";
    peers::python(archive, R"(make([("a.txt", b"a")]))");

    fuzzseeds::keepFile("zip", archive);

    const ExtractResult r = unzip::extractArchive(archive, target);

    EXPECT_EQ(failedNames(r), QStringList{"a.txt"});
    EXPECT_TRUE(r.failures.front().reason.contains("permission denied"));
    // Nothing is left in target, not even a temporary file.
    EXPECT_TRUE(testfiles::listTree(target).isEmpty());
}

// --- The report and the library-shaped call. ---

std::vector<std::string> g_prompts;

// The first call answers "wrong" and every later call answers "right". Each prompt text is kept in
// g_prompts. qstrncpy stays within size and terminates the buffer.
int32_t wrongThenRight(char* buffer, int32_t size, const char* prompt, const char*) {
    g_prompts.emplace_back(prompt);
    qstrncpy(buffer, g_prompts.size() == 1 ? "wrong" : "right", static_cast<size_t>(size));
    return IZ_PW_ENTERED;
}

TEST_F(UnzipExtract, WizCallAsksItsPasswordProcedureAgainAfterAWrongPassword) {
    peers::shell(archive, tmp.path(), R"(printf secret > secret.txt; zip -q -P right "$ARCHIVE" secret.txt)");
    const QByteArray zipName = QFile::encodeName(archive);
    const QByteArray dir = QFile::encodeName(target);
    DCL dcl = quietCall(zipName, dir);
    USERFUNCTIONS uf;
    uf.password = wrongThenRight;
    // An empty name list, used for both the include and the exclude list with count 0.
    char* none[1] = {nullptr};

    // The archive is encrypted with "right", so the wrong first answer must lead to a second
    // prompt, not a failure.
    EXPECT_EQ(Wiz_SingleEntryUnzip(0, none, 0, none, &dcl, &uf), PK_OK);

    EXPECT_EQ(testfiles::read(target + "/secret.txt"), "secret");
    EXPECT_EQ(g_prompts, (std::vector<std::string>{"Enter password for " + zipName.toStdString(),
                                                   "Incorrect password for " + zipName.toStdString() + ", try again"}));
}

TEST(UnzipFailureReport, NamesTheArchiveTheEntriesAndWhy) {
    ExtractResult partial;
    partial.entries = 3;
    partial.done = 1;
    partial.failures = {{"../x", "its name contains \"..\""}, {"b.txt", "its data is damaged"}};
    // With a limit of 1, only the first failure is listed and the rest is summed up as "... and 1
    // more".
    EXPECT_EQ(unzip::failureReport("/a/b.zip", "/t", partial, 1),
              "The archive /a/b.zip was not fully extracted to /t.\n\n2 of 3 entries could not be extracted:\n"
              "../x: its name contains \"..\"\n... and 1 more");

    ExtractResult stopped;
    stopped.entries = 2;
    stopped.done = 1;
    stopped.failures = {{"b.bin", "it could not be written: the disk is full"}};
    stopped.notAttempted = 3;
    stopped.archiveProblem = "the disk is full";
    // The total is entries plus notAttempted, 2 + 3 = 5, so the report counts untried entries in
    // it.
    EXPECT_EQ(unzip::failureReport("/a/b.zip", "/t", stopped),
              "The archive /a/b.zip was not fully extracted to /t.\n\nThe extraction stopped: the disk is full. 3 of 5 "
              "entries were not tried.\n1 of 5 entries could not be extracted:\nb.bin: it could not be written: the "
              "disk is full");

    ExtractResult unread;
    unread.archiveProblem = "it is not a zip archive, or it is cut short";
    EXPECT_EQ(unzip::failureReport("/a/b.zip", "/t", unread),
              "Nothing was extracted from /a/b.zip to /t: it is not a zip archive, or it is cut short.");
    // A default result, with nothing failed and no archive problem, gives an empty report.
    EXPECT_TRUE(unzip::failureReport("/a/b.zip", "/t", ExtractResult{}).isEmpty());
}

std::vector<std::string> g_listed;

// Records each name the call reports and ignores every other field.
void collect(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, char, const char* name,
             const char*, uint32_t, char) {
    g_listed.emplace_back(name);
}

// The static counter lets the first call go on (0) and cancels at the second and every later call.
// It is never reset within the process.
int32_t cancelAtSecond(const char*, uint64_t) {
    static int calls = 0;
    return ++calls >= 2 ? 1 : 0;
}

TEST_F(UnzipExtract, WizCallReturnsInfoZipCodesAndHonoursItsOptions) {
    peers::python(archive, R"(make([("a.txt", b"a"), ("d/b.txt", b"b")]))");
    const QByteArray zipName = QFile::encodeName(archive);
    const QByteArray dir = QFile::encodeName(target);
    DCL dcl = quietCall(zipName, dir);
    USERFUNCTIONS uf;
    uf.SendApplicationMessage = collect;
    char* none[1] = {nullptr};

    dcl.nvflag = 1;
    // With nvflag set, entries are only reported through SendApplicationMessage and nothing is
    // written, so target is not created.
    EXPECT_EQ(Wiz_SingleEntryUnzip(0, none, 0, none, &dcl, &uf), PK_OK);
    EXPECT_EQ(g_listed, (std::vector<std::string>{"a.txt", "d/b.txt"}));
    EXPECT_FALSE(QFileInfo::exists(target));

    dcl.nvflag = 0;
    char pattern[] = "d/*";
    char* only[1] = {pattern};
    unzip::ExtractResult result;
    EXPECT_EQ(Wiz_SingleEntryUnzip(1, only, 0, none, &dcl, &uf, &result), PK_OK);
    EXPECT_EQ(result.done, 1);
    EXPECT_EQ(testfiles::listTree(target), (QStringList{"d/", "d/b.txt"}));

    uf.ServCallBk = cancelAtSecond;
    // Cancelled at the second callback: the call returns IZ_CTRLC and one entry is left untried.
    EXPECT_EQ(Wiz_SingleEntryUnzip(0, none, 0, none, &dcl, &uf, &result), IZ_CTRLC);
    EXPECT_EQ(result.notAttempted, 1);

    dcl.ncflag = 1;
    // With ncflag set and no callback table, the call is refused with PK_PARAM.
    EXPECT_EQ(Wiz_SingleEntryUnzip(0, none, 0, none, &dcl, nullptr), PK_PARAM);
    dcl.ncflag = 0;

    // The job control reaches the run: cancelled before the first entry, nothing is extracted.
    std::atomic<bool> cancelled{true};
    unzip::RunHooks hooks;
    hooks.job.cancel = &cancelled;
    // The hooks' cancel flag is already set, so the run stops before any entry.
    EXPECT_EQ(Wiz_SingleEntryUnzip(0, none, 0, none, &dcl, nullptr, &result, &hooks), IZ_CTRLC);
    EXPECT_EQ(result.done, 0);

    const QByteArray missing = QFile::encodeName(tmp.filePath("none.zip"));
    dcl.lpszZipFN = missing.constData();
    // A missing archive gives PK_NOZIP.
    EXPECT_EQ(Wiz_SingleEntryUnzip(0, none, 0, none, &dcl, nullptr), PK_NOZIP);
}

} // namespace
