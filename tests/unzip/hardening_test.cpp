// SPDX-License-Identifier: MIT
// Extraction against crafted archives: decoy directories, entries that run past their size, archives too
// large for the disk, names that fake lines, duplicates, links, data in front, DOS folders.
#include "support/peers.h"
#include "support/testfiles.h"
#include "unzip/extract.h"
#include "unzip/fuzzseeds.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using unzip::ExtractOptions;
using unzip::ExtractResult;

// Feeds unzip::extractArchive archives built by Python snippets, shell commands or a zip tool, and
// checks the ExtractResult (code, archive-level problem, per-entry failures) against the tree left
// in the target folder. The cases cover overlapping entries behind decoy directories, a program or
// script in front, entries that inflate past their declared size, declared totals beyond the free
// space, names with control characters, duplicate names, DOS folder attributes and symbolic links.
// Before extracting, each test hands its archive to fuzzseeds::keepFile, which copies it only when
// QUELDRA_FUZZ_SEEDS is set. failedNames and reasonFor read the failures in order, and
// unzip::failureReport renders the text a user would see.
QStringList failedNames(const ExtractResult& r) {
    QStringList names;
    for (const unzip::EntryFailure& f : r.failures)
        names << f.name;
    return names;
}

// Returns the reason of the first failure with that name, or an empty string when none matches, so
// a contains() check on a name that did not fail comes out false.
QString reasonFor(const ExtractResult& r, const QString& name) {
    for (const unzip::EntryFailure& f : r.failures)
        if (f.name == name)
            return f.reason;
    return {};
}

// tmp is declared before archive and target because both are initialised from it; reordering the
// members would build them from an unconstructed directory.
class UnzipHardening : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    QString archive = tmp.filePath("a.zip");
    QString target = tmp.filePath("target");

    // Renders the user-facing report for this fixture's archive and target.
    QString report(const ExtractResult& r) const { return unzip::failureReport(archive, target, r); }
};

// --- One directory, and the one that was checked. ---

/// An overlapping bomb: the second entry's header offset points back at the first's, so both expand the
/// same 100 kB. Python building block for the cases below: `d` holds the bomb, `good` where good.txt's own
/// header is.
const char* const kBomb = R"(
make([("bomb.txt", b"0" * 100000), ("good.txt", b"good")])
d = open(ARCHIVE, "rb").read()
good = d.find(b"PK\x03\x04", 1)
second = d.find(b"PK\x01\x02", d.find(b"PK\x01\x02") + 1)
d = d[:second + 42] + struct.pack("<I", 0) + d[second + 46:]
)";

// Each row's snippet runs after kBomb with d already patched in memory, so it can reuse d, second
// and good. Offset 42 of a central header is the local header offset, which kBomb sets to 0 for
// good.txt.
struct Decoy {
    const char* name;
    const char* python; ///< appended to kBomb; writes ARCHIVE
};

void PrintTo(const Decoy& c, std::ostream* os) {
    *os << c.name;
}

class UnzipDecoy : public ::testing::TestWithParam<Decoy> {};

TEST_P(UnzipDecoy, ArchiveIsDamagedAndNothingIsWritten) {
    QTemporaryDir tmp;
    const QString archive = tmp.filePath("a.zip");
    const QString target = tmp.filePath("target");
    // The two snippets are joined into one Python program.
    peers::python(archive, QString::fromUtf8(kBomb) + QString::fromUtf8(GetParam().python));

    fuzzseeds::keepFile("zip", archive);

    const ExtractResult r = unzip::extractArchive(archive, target);

    // The whole archive is refused as damaged, so even good.txt, whose data is intact, is not
    // written.
    EXPECT_EQ(r.code, ExtractResult::Code::Damaged);
    EXPECT_TRUE(r.archiveProblem.contains("damaged")) << r.archiveProblem.toStdString();
    EXPECT_TRUE(testfiles::listTree(target).isEmpty());
}

// In the first row, the copied directory gets good.txt's offset restored at second - first + 42.
// The new end record packs signature, two disk numbers of 0, 2 entries on this disk, 2 in total,
// the directory size, its start at the old file length, and a comment length of 0.
INSTANTIATE_TEST_SUITE_P(Cases, UnzipDecoy,
                         ::testing::Values(
                             // The same two entries, apart, in a directory appended behind the bomb's end record: read
                             // from the end it is sound and agrees with the bomb's in everything but the offsets, while
                             // libzip keeps the bomb's directory.
                             Decoy{"DirectoryAppendedBehindBomb", R"(
first = d.find(b"PK\x01\x02")
central = bytearray(d[first:d.rfind(b"PK\x05\x06")])
struct.pack_into("<I", central, second - first + 42, good)
at = len(d)
d += bytes(central) + struct.pack("<IHHHHIIH", 0x06054b50, 0, 0, 2, 2, len(central), at, 0)
open(ARCHIVE, "wb").write(d)
)"},
                             // A whole small archive appended, its offsets counted from its own start.
                             Decoy{"ArchiveAppendedBehindBomb", R"(
import io
buf = io.BytesIO()
with zipfile.ZipFile(buf, "w") as z:
    z.writestr("decoy.txt", b"decoy")
open(ARCHIVE, "wb").write(d + buf.getvalue())
)"}),
                         [](const ::testing::TestParamInfo<Decoy>& row) { return std::string(row.param.name); });

// The inner archive is stored uncompressed, so its end record and directory appear verbatim inside
// the outer file.
TEST_F(UnzipHardening, AZipStoredInsideIsNotTakenForASecondDirectory) {
    // The inner archive's end record lies near the end of the outer one, with a directory that counts from
    // the inner archive's own start.
    peers::python(archive, R"(
import io
buf = io.BytesIO()
with zipfile.ZipFile(buf, "w") as z:
    z.writestr("inner.txt", b"inner")
make([("a.txt", b"a"), ("inner.zip", buf.getvalue(), zipfile.ZIP_STORED)])
)");

    fuzzseeds::keepFile("zip", archive);

    const ExtractResult r = unzip::extractArchive(archive, target);

    // The inner archive counts as ordinary file data: it is written out as inner.zip and not
    // unpacked.
    EXPECT_TRUE(r.complete()) << report(r).toStdString();
    EXPECT_EQ(testfiles::listTree(target), (QStringList{"a.txt", "inner.zip"}));
}

// --- Data in front of the archive, and Zip64. ---

struct Front {
    const char* name;
    // Extra options for peers::zipFolder; the Zip64 row passes -fz.
    QStringList zipOptions;
    const char* front; ///< shell: writes the bytes that go in front to stdout
};

void PrintTo(const Front& c, std::ostream* os) {
    *os << c.name;
}

class UnzipDataInFront : public ::testing::TestWithParam<Front> {};

// plain.zip is built from src, then the shell writes the front bytes to a file named front and
// concatenates it with plain.zip into the archive. The zip part keeps offsets that count from its
// own start, so the extractor has to find where that part begins.
TEST_P(UnzipDataInFront, IsReadFromWhereTheZipPartStarts) {
    QTemporaryDir tmp;
    const QString src = tmp.filePath("src");
    const QString plain = tmp.filePath("plain.zip");
    const QString sfx = tmp.filePath("sfx.zip");
    const QString target = tmp.filePath("target");
    testfiles::write(src + "/hello.txt", "hello");
    // 70000 bytes of pattern check that a larger deflated entry comes through intact after the
    // shift.
    testfiles::write(src + "/docs/data.bin", testfiles::pattern(70000));
    peers::zipFolder(src, plain, GetParam().zipOptions);
    peers::shell(sfx, tmp.path(), QString::fromUtf8(GetParam().front) + " > front; cat front plain.zip > \"$ARCHIVE\"");

    fuzzseeds::keepFile("zip", sfx);

    const ExtractResult r = unzip::extractArchive(sfx, target);

    EXPECT_TRUE(r.complete()) << unzip::failureReport(sfx, target, r).toStdString();
    EXPECT_EQ(testfiles::listTree(target), testfiles::listTree(src));
    EXPECT_EQ(testfiles::read(target + "/docs/data.bin"), testfiles::pattern(70000));
}

// /bin/true supplies a real program to put in front, and printf a two-line shell script.
INSTANTIATE_TEST_SUITE_P(Cases, UnzipDataInFront,
                         ::testing::Values(Front{"ProgramInFront", {}, "cat /bin/true"},
                                           Front{"ScriptInFront", {}, "printf '#!/bin/sh\\nexit 0\\n'"},
                                           Front{"Zip64WithProgramInFront", {"-fz"}, "cat /bin/true"}),
                         [](const ::testing::TestParamInfo<Front>& row) { return std::string(row.param.name); });

// --- Sizes: the declared ones bind. ---

TEST_F(UnzipHardening, EntryRunningPastItsDeclaredSizeStopsThereAndLeavesNothing) {
    // 4 MiB of zeros deflate to about 4 kB; the directory says 1000 bytes.
    peers::python(archive, R"(
make([("good.txt", b"good"), ("bomb.bin", bytes(4 << 20))])
d = bytearray(open(ARCHIVE, "rb").read())
struct.pack_into("<I", d, zipfile.ZipFile(ARCHIVE).getinfo("bomb.bin").header_offset + 22, 1000)
struct.pack_into("<I", d, d.rfind(b"PK\x01\x02") + 24, 1000)
open(ARCHIVE, "wb").write(bytes(d))
)");
    // Every byte written through the hook is counted. Because the sum is atomic, it stays correct
    // if the hook is called from more than one thread.
    std::atomic<qint64> written{0};
    ExtractOptions options;
    options.write = [&written](int fd, const void* data, size_t size) {
        const ssize_t n = ::write(fd, data, size);
        if (n > 0)
            written += n;
        // The result of write is passed back unchanged, so short writes and errors reach the
        // extractor as they would without the hook.
        return n;
    };

    fuzzseeds::keepFile("zip", archive);

    const ExtractResult r = unzip::extractArchive(archive, target, options);

    // In the snippet, offset 22 of the local header and offset 24 of the central header both hold
    // the uncompressed size, set to 1000 while the data inflates to 4 MiB.
    EXPECT_EQ(failedNames(r), QStringList{"bomb.bin"});
    EXPECT_TRUE(reasonFor(r, "bomb.bin").contains("longer than")) << reasonFor(r, "bomb.bin").toStdString();
    // At most good.txt's 4 bytes plus bomb.bin's declared 1000 may reach the disk before
    // extraction stops.
    EXPECT_LE(written.load(), 4 + 1000);
    // The partial bomb.bin is removed, so only good.txt remains.
    EXPECT_EQ(testfiles::listTree(target), QStringList{"good.txt"});
}

TEST_F(UnzipHardening, ArchiveLargerThanTheFreeSpaceWritesNothingAndNamesBothFigures) {
    // 1000 empty entries, each declared 4 GiB: 4 TB that no test machine has free.
    peers::python(archive, R"(
make([("f%d.bin" % i, b"") for i in range(1000)])
d = bytearray(open(ARCHIVE, "rb").read())
at = d.find(b"PK\x01\x02")
while at >= 0:
    struct.pack_into("<I", d, at + 24, 0xfffffffe)
    at = d.find(b"PK\x01\x02", at + 46)
open(ARCHIVE, "wb").write(bytes(d))
)");

    fuzzseeds::keepFile("zip", archive);

    // The snippet sets offset 24 of every central header, the uncompressed size, to 0xfffffffe.
    // 1000 × 4294967294 gives 4294967294000 bytes declared in total.
    const ExtractResult r = unzip::extractArchive(archive, target);

    EXPECT_EQ(r.code, ExtractResult::Code::DiskFull);
    EXPECT_TRUE(r.archiveProblem.contains(QString::number(1000 * 4294967294LL))) << r.archiveProblem.toStdString();
    EXPECT_TRUE(r.archiveProblem.contains("free")) << r.archiveProblem.toStdString();
    // The space check comes first: the target folder is not even created.
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_TRUE(report(r).contains(QString::number(1000 * 4294967294LL)));
}

// --- Names. ---

struct Unsafe {
    const char* name;
    QString entry;
    QString shown; ///< how the report writes it
};

void PrintTo(const Unsafe& c, std::ostream* os) {
    *os << c.name;
}

class UnzipUnsafeName : public ::testing::TestWithParam<Unsafe> {};

TEST_P(UnzipUnsafeName, IsRefusedAndShownEscapedOnOneLine) {
    const Unsafe& c = GetParam();
    QTemporaryDir tmp;
    const QString archive = tmp.filePath("a.zip");
    const QString target = tmp.filePath("target");
    // Each UTF-8 byte of the name is spelled as a \xNN escape in a Python bytes literal and
    // decoded there, so control characters reach the archive unchanged; a tab, for example,
    // becomes \x09.
    const QByteArray utf8 = c.entry.toUtf8();
    QString literal;
    for (const char ch : utf8)
        literal += QStringLiteral("\\x%1").arg(static_cast<unsigned char>(ch), 2, 16, QLatin1Char('0'));
    peers::python(archive,
                  QStringLiteral("make([(b\"%1\".decode(), b\"evil\"), (\"good.txt\", b\"good\")])").arg(literal));

    fuzzseeds::keepFile("zip", archive);

    const ExtractResult r = unzip::extractArchive(archive, target);

    EXPECT_EQ(failedNames(r), QStringList{c.entry});
    EXPECT_EQ(testfiles::listTree(target), QStringList{"good.txt"});
    const QString text = unzip::failureReport(archive, target, r);
    EXPECT_TRUE(text.contains(c.shown + ": its name holds control characters")) << text.toStdString();
    // A raw line break inside the name would add to the count of three.
    EXPECT_EQ(text.count('\n'), 3) << text.toStdString(); // title, blank line, count, one line for the entry
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnzipUnsafeName,
    ::testing::Values(Unsafe{"LineBreaks", "x\r\nstart calc\r\n.txt", "x\\r\\nstart calc\\r\\n.txt"},
                      Unsafe{"Tab", "a\tb.txt", "a\\tb.txt"}, Unsafe{"Escape", "\x1b[31mred.txt", "\\x1b[31mred.txt"},
                      Unsafe{"Delete", "del\x7f.txt", "del\\x7f.txt"},
                      Unsafe{"InAFolderName", "dir\n/file.txt", "dir\\n/file.txt"},
                      Unsafe{"LineSeparator", QString::fromUtf8("a\u2028b.txt"), "a\\u2028b.txt"}),
    [](const ::testing::TestParamInfo<Unsafe>& row) { return std::string(row.param.name); });

TEST_F(UnzipHardening, LaterEntriesOfATakenNameAreReportedAndTheFirstStays) {
    // Python's zipfile warns when a name is written twice; the filter silences that.
    peers::python(archive, R"(
import warnings
warnings.simplefilter("ignore")
make([("a.txt", b"first"), ("d/b.txt", b"first b"), ("a.txt", b"second"), ("d\\b.txt", b"second b"),
      ("./a.txt", b"third"), ("c.txt", b"c")])
)");

    fuzzseeds::keepFile("zip", archive);

    const ExtractResult r = unzip::extractArchive(archive, target);

    // Duplicates give a Warning, not a failure of the whole archive. The failures list the later
    // copies in archive order: d\b.txt and ./a.txt count as taken names because they reach the
    // same paths as d/b.txt and a.txt.
    EXPECT_EQ(r.code, ExtractResult::Code::Warning);
    EXPECT_EQ(failedNames(r), (QStringList{"a.txt", "d\\b.txt", "./a.txt"}));
    EXPECT_TRUE(reasonFor(r, "./a.txt").contains("same name")) << reasonFor(r, "./a.txt").toStdString();
    // The first entry of each name keeps its contents.
    EXPECT_EQ(testfiles::read(target + "/a.txt"), "first");
    EXPECT_EQ(testfiles::read(target + "/d/b.txt"), "first b");
    EXPECT_EQ(testfiles::listTree(target), (QStringList{"a.txt", "c.txt", "d/", "d/b.txt"}));
}

TEST_F(UnzipHardening, FolderMarkedOnlyByItsDosAttributeIsAFolder) {
    // create_system 0 together with attribute bit 0x10 marks "folder" as a folder although its
    // name has no trailing slash. plain is built with mode=None and must come out as an ordinary
    // empty file.
    peers::python(archive, R"(
zi = zipfile.ZipInfo("folder", date_time=(2020, 5, 17, 12, 30, 0))
zi.create_system = 0
zi.external_attr = 0x10
make([(zi, b""), ("folder/file.txt", b"inside"), entry("plain", b"", mode=None)])
)");

    fuzzseeds::keepFile("zip", archive);

    const ExtractResult r = unzip::extractArchive(archive, target);

    EXPECT_TRUE(r.complete()) << report(r).toStdString();
    EXPECT_EQ(testfiles::listTree(target), (QStringList{"folder/", "folder/file.txt", "plain"}));
}

// --- Links. ---

TEST_F(UnzipHardening, InfoZipLinkToASiblingComesOutAsALink) {
    const QString src = tmp.filePath("src");
    testfiles::write(src + "/hello.txt", "hello");
    testfiles::write(src + "/sub/data.txt", "data");
    // One link points to a sibling file and one climbs a folder up, yet both stay inside src.
    ASSERT_TRUE(QFile::link("hello.txt", src + "/link_to_hello.txt"));
    ASSERT_TRUE(QFile::link("../hello.txt", src + "/sub/up.txt"));
    // The -y option given to peers::zipFolder stores the links as link entries.
    peers::zipFolder(src, archive, {"-y"});

    fuzzseeds::keepFile("zip", archive);

    const ExtractResult r = unzip::extractArchive(archive, target);

    EXPECT_TRUE(r.complete()) << report(r).toStdString();
    EXPECT_EQ(testfiles::listTree(target), testfiles::listTree(src));
    // Both links resolve to hello.txt in the target, and reading up.txt through its link yields
    // the file's contents.
    EXPECT_EQ(QFileInfo(target + "/link_to_hello.txt").symLinkTarget(), QFileInfo(target + "/hello.txt").filePath());
    EXPECT_EQ(QFile::symLinkTarget(target + "/sub/up.txt"), QFileInfo(target + "/hello.txt").filePath());
    EXPECT_EQ(testfiles::read(target + "/sub/up.txt"), "hello");
}

struct LinkCase {
    const char* name;
    const char* python;   ///< builds ARCHIVE
    QStringList refused;  ///< entries not extracted
    QStringList links;    ///< links that are made
    bool oldLinkInTarget; ///< target/old is a link to OUTSIDE before the run
};

void PrintTo(const LinkCase& c, std::ostream* os) {
    *os << c.name;
}

class UnzipLinkEntry : public ::testing::TestWithParam<LinkCase> {};

// Every link actually made must resolve inside the target or dangle, and the outside folder must
// come through unchanged.
TEST_P(UnzipLinkEntry, IsMadeOnlyWhenItStaysInsideWithoutPassingThroughALink) {
    const LinkCase& c = GetParam();
    QTemporaryDir tmp;
    const QString archive = tmp.filePath("a.zip");
    const QString target = tmp.filePath("target");
    const QString outside = tmp.filePath("outside");
    testfiles::write(outside + "/secret.txt", "secret");
    if (c.oldLinkInTarget) {
        QDir().mkpath(target);
        ASSERT_TRUE(QFile::link(outside, target + "/old"));
    }
    // outside is handed to the snippet, which refers to it as OUTSIDE.
    peers::python(archive, QString::fromUtf8(c.python), outside);

    fuzzseeds::keepFile("zip", archive);

    const ExtractResult r = unzip::extractArchive(archive, target);

    EXPECT_EQ(failedNames(r), c.refused);
    for (const QString& name : c.refused)
        EXPECT_TRUE(reasonFor(r, name).contains("link")) << reasonFor(r, name).toStdString();
    // Collects every symbolic link in the target except the pre-existing old, in listTree order.
    QStringList made;
    for (const QString& rel : testfiles::listTree(target))
        if (QFileInfo(target + '/' + rel).isSymLink() && rel != "old")
            made << rel;
    EXPECT_EQ(made, c.links);
    for (const QString& link : made) {
        // canonicalFilePath is empty for a dangling link, which is allowed; otherwise the link
        // must resolve below the target.
        const QString resolved = QFileInfo(target + '/' + link).canonicalFilePath();
        EXPECT_TRUE(resolved.isEmpty() || resolved.startsWith(QFileInfo(target).canonicalFilePath() + '/'))
            << link.toStdString() << " -> " << resolved.toStdString();
    }
    EXPECT_EQ(testfiles::listTree(outside), QStringList{"secret.txt"});
    EXPECT_EQ(testfiles::read(outside + "/secret.txt"), "secret");
}

// A link to a relative sibling is kept even when its target file comes later, and chains are
// listed in sorted order. UpAndOut climbs from target/d to tmp/outside. dl itself is made, but l,
// which passes through dl, is refused, as is any entry stored below dl; d/y.txt is still written.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnzipLinkEntry,
    ::testing::Values(
        LinkCase{"LinkBeforeItsTargetFile", R"(make([link("l", "f.txt"), ("f.txt", b"f")]))", {}, {"l"}, false},
        LinkCase{"ChainOfLinks",
                 R"(make([("lib.so.1.2", b"x"), link("lib.so.1", "lib.so.1.2"), link("lib.so", "lib.so.1")]))",
                 {},
                 {"lib.so", "lib.so.1"},
                 false},
        LinkCase{"Absolute", R"(make([link("l", OUTSIDE + "/secret.txt"), ("f.txt", b"f")]))", {"l"}, {}, false},
        LinkCase{"ToEtc", R"(make([link("etc", "/etc")]))", {"etc"}, {}, false},
        LinkCase{"UpAndOut", R"(make([link("d/l", "../../outside/secret.txt")]))", {"d/l"}, {}, false},
        LinkCase{"ThroughALinkOfTheArchive",
                 R"(make([("d/f.txt", b"f"), link("dl", "d"), link("l", "dl/f.txt")]))",
                 {"l"},
                 {"dl"},
                 false},
        LinkCase{"ThroughALinkAlreadyInTheTarget", R"(make([link("l", "old/secret.txt")]))", {"l"}, {}, true},
        LinkCase{"EntryBelowALink",
                 R"(make([link("dl", "d"), ("dl/x.txt", b"x"), ("d/y.txt", b"y")]))",
                 {"dl/x.txt"},
                 {"dl"},
                 false}),
    [](const ::testing::TestParamInfo<LinkCase>& row) { return std::string(row.param.name); });

} // namespace
