// SPDX-License-Identifier: MIT
// Archives the zip library makes, checked by other programs: Info-ZIP's unzip and Python's zipfile.
#include "support/testfiles.h"
#include "zip/cgzipfiles.h"
#include "zip/collectfoldertree.h"
#include "zip/zip32.h"

#include "support/peers.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

/// An entry name as the library stores an absolute path: without its leading "/".
QString stored(const QString& path) {
    // Builds zip archives with CGZipFiles and checks them with outside readers from support/peers:
    // unzip's test and listing, and the entries and contents Python's zipfile reports. The
    // ZipArchive fixture follows the zip commands: it names the archive, sets update mode if
    // asked, lets CollectFolderTree fill the set from a folder, then calls MakeZipFile and keeps
    // GetLastMessage. Parameterised suites cover name patterns relative to a root folder, and
    // failures. In each failure case a setup function prepares the scene, and the test checks the
    // return code, that the message names the cause and that the folder's snapshot is unchanged.
    return path.mid(1);
}

// Takes the list by value, so the caller's list keeps its order.
QStringList sorted(QStringList list) {
    list.sort();
    return list;
}

class ZipArchive : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    QString path(const QString& rel) const { return tmp.filePath(rel); }

    QString messages; ///< what the library printed during the latest zipTree

    /// Zips the tree at `source` the way the zip commands do.
    int32_t zipTree(const QString& source, const QString& archive, bool update = false) {
        CGZipFiles set;
        set.setZipFileName(archive);
        set.setUpdatingZip(update);
        CollectFolderTree(set, source);
        // The messages are read right after MakeZipFile, and each call builds a new set, so a test
        // sees only the output of its own run.
        const int32_t code = set.MakeZipFile();
        messages = set.GetLastMessage();
        return code;
    }
};

TEST_F(ZipArchive, TreeWithEmptyFolderUtf8NameAndZeroByteFileRoundTrips) {
    const QString r = path("R");
    const QByteArray data = testfiles::pattern(300000);
    testfiles::write(r + "/a.txt", data);
    testfiles::write(r + "/empty.dat");
    testfiles::write(r + "/noext", "no dot in this name");
    // .hidden has a leading dot and no extension, and it must be stored like any other file.
    testfiles::write(r + "/.hidden", "h");
    testfiles::write(r + "/A/B/C/D/deep.txt", "four levels down");
    testfiles::write(r + "/F/G/g.txt", "below a folder that holds only a folder");
    testfiles::write(r + "/Ünï/naïve.txt", "utf-8");
    // A/E is empty and is the only folder stored as a folder entry. F holds only G, which holds a
    // file, so F gets no entry of its own.
    testfiles::makeFolders(r, {"A/E"});
    // The entry's mode must carry these permissions, checked as 0640 below.
    ASSERT_TRUE(QFile::setPermissions(r + "/a.txt", QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    {
        QFile f(r + "/a.txt");
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // An even second is used because the zip DOS time counts seconds in steps of two, so 26 is
        // stored exactly.
        ASSERT_TRUE(f.setFileTime(QDateTime(QDate(2021, 3, 14), QTime(15, 9, 26)), QFileDevice::FileModificationTime));
    }

    const QString archive = path("out.zip");
    ASSERT_EQ(zipTree(r, archive), 0) << messages.toStdString();

    EXPECT_EQ(peers::unzipTest(archive), QString());
    const QStringList expected = {".hidden",          "a.txt",     "empty.dat",    "noext", "A/E/",
                                  "A/B/C/D/deep.txt", "F/G/g.txt", "Ünï/naïve.txt"};
    QStringList expectedNames;
    for (const QString& name : expected)
        expectedNames << stored(r) + "/" + name;
    EXPECT_EQ(sorted(peers::unzipNames(archive)), sorted(expectedNames));
    const std::vector<peers::Entry> entries = peers::pythonEntries(archive);
    EXPECT_EQ(sorted(peers::names(entries)), sorted(expectedNames));

    for (const peers::Entry& e : entries) {
        // The UTF-8 name flag, bit 0x800, must be set exactly when a name has a character at or
        // above 128, so only the Ünï entries carry it.
        const bool ascii = std::all_of(e.name.begin(), e.name.end(), [](QChar c) { return c.unicode() < 128; });
        EXPECT_EQ((e.flags & 0x800) != 0, !ascii) << "UTF-8 flag of " << e.name.toStdString();
        if (e.name.endsWith("/a.txt")) {
            // S_IFREG | 0640 means a regular file with owner read-write and group read, matching
            // the permissions set above.
            EXPECT_EQ(e.mode, unsigned(S_IFREG | 0640));
            EXPECT_EQ(e.time, QList<int>({2021, 3, 14, 15, 9, 26}));
            EXPECT_EQ(e.size, data.size());
        }
        if (e.name.endsWith("/A/E/")) {
            EXPECT_TRUE(S_ISDIR(e.mode)) << std::oct << e.mode;
        }
    }
    EXPECT_EQ(peers::pythonRead(archive, stored(r) + "/a.txt"), data);
    EXPECT_EQ(peers::pythonRead(archive, stored(r) + "/Ünï/naïve.txt"), "utf-8");
}

// Holes are filled with zeros rather than read; data before, between and after them must come through.
TEST_F(ZipArchive, SparseFileKeepsItsData) {
    const QByteArray head = testfiles::pattern(5000, 1), middle = testfiles::pattern(7000, 2), tail = "tail";
    // 3 << 20 is 3,145,728 and 6 << 20 is 6,291,456, leaving holes of about three megabytes
    // between the pieces.
    const qint64 middleAt = 3 << 20, tailAt = 6 << 20;
    {
        testfiles::write(path("R/sparse.img"), head);
        QFile f(path("R/sparse.img"));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.seek(middleAt));
        ASSERT_EQ(f.write(middle), middle.size());
        ASSERT_TRUE(f.seek(tailAt));
        ASSERT_EQ(f.write(tail), tail.size());
    }
    // The expected bytes are 6,291,460 long: zeros except for head at 0, middle at 3,145,728 and
    // tail at 6,291,456.
    QByteArray expected(tailAt + tail.size(), '\0');
    expected.replace(0, head.size(), head);
    expected.replace(middleAt, middle.size(), middle);
    expected.replace(tailAt, tail.size(), tail);
    // Reading the file back confirms it holds exactly this content before it is zipped.
    ASSERT_EQ(testfiles::read(path("R/sparse.img")), expected);

    ASSERT_EQ(zipTree(path("R"), path("out.zip")), 0) << messages.toStdString();
    EXPECT_EQ(peers::unzipTest(path("out.zip")), QString());
    EXPECT_EQ(peers::pythonRead(path("out.zip"), stored(path("R/sparse.img"))), expected);
}

// The name vector grows with the set, so a tree of a hundred folders and more is zipped whole.
TEST_F(ZipArchive, TreeOfManyFolders) {
    QStringList expected;
    for (int i = 0; i < 150; ++i) {
        // Padding to three digits (d000 to d149) makes the names sort in the order they are
        // created, so expected needs no sort.
        const QString file = path(QStringLiteral("R/d%1/f.txt").arg(i, 3, 10, QLatin1Char('0')));
        testfiles::write(file, "x");
        expected << stored(file);
    }
    ASSERT_EQ(zipTree(path("R"), path("out.zip")), 0) << messages.toStdString();
    EXPECT_EQ(sorted(peers::unzipNames(path("out.zip"))), expected);
}

TEST_F(ZipArchive, NameWithoutExtensionGetsZip) {
    testfiles::write(path("R/a.txt"), "a");
    testfiles::makeFolders(tmp.path(), {"Backup"});
    // Photos has no extension, so .zip is appended and no file named plain Photos is written.
    ASSERT_EQ(zipTree(path("R"), path("Backup/Photos")), 0) << messages.toStdString();
    EXPECT_TRUE(QFile::exists(path("Backup/Photos.zip")));
    EXPECT_FALSE(QFile::exists(path("Backup/Photos")));
}

TEST_F(ZipArchive, ExistingArchiveIsReplacedOrUpdated) {
    testfiles::write(path("R1/old.txt"), "old");
    testfiles::write(path("R2/new.txt"), "new");
    testfiles::makeFolders(tmp.path(), {"out"});
    ASSERT_EQ(zipTree(path("R1"), path("out/a.zip")), 0);
    // b.zip is built the same way as a.zip, so the two differ only in how R2 is later added.
    ASSERT_EQ(zipTree(path("R1"), path("out/b.zip")), 0);

    ASSERT_EQ(zipTree(path("R2"), path("out/a.zip")), 0) << messages.toStdString();
    // Without update, a.zip holds only R2's file, and R1's entry is gone.
    EXPECT_EQ(peers::unzipNames(path("out/a.zip")), QStringList({stored(path("R2/new.txt"))}));

    ASSERT_EQ(zipTree(path("R2"), path("out/b.zip"), true), 0) << messages.toStdString();
    EXPECT_EQ(sorted(peers::unzipNames(path("out/b.zip"))),
              sorted({stored(path("R1/old.txt")), stored(path("R2/new.txt"))}));
    EXPECT_EQ(peers::unzipTest(path("out/b.zip")), QString());
    // Written beside the archive and renamed into place: no temporary file stays behind.
    EXPECT_EQ(testfiles::listTree(path("out")), QStringList({"a.zip", "b.zip"}));
}

TEST_F(ZipArchive, LinksToFoldersAndToNothingAreSkippedAndLinksToFilesStoreTheFile) {
    testfiles::write(path("R/A/a.txt"), "a");
    testfiles::write(path("outside/t.txt"), "target");
    ASSERT_TRUE(QFile::link(path("R"), path("R/A/up")));
    ASSERT_TRUE(QFile::link(path("outside/t.txt"), path("R/t-link")));
    // nowhere is never created, so this link leads to nothing.
    ASSERT_TRUE(QFile::link(path("nowhere"), path("R/dangling")));
    ASSERT_EQ(zipTree(path("R"), path("out.zip")), 0) << messages.toStdString();
    // Skipped links are reported in the messages, yet the run still returns 0.
    EXPECT_TRUE(messages.contains(path("R/A/up") + ", a link to a folder")) << messages.toStdString();
    EXPECT_TRUE(messages.contains(path("R/dangling") + ", a link that leads nowhere")) << messages.toStdString();
    EXPECT_EQ(sorted(peers::unzipNames(path("out.zip"))),
              sorted({stored(path("R/A/a.txt")), stored(path("R/t-link"))}));
    // A link to a file is stored under the link's own name with the target's content.
    EXPECT_EQ(peers::pythonRead(path("out.zip"), stored(path("R/t-link"))), "target");
}

TEST_F(ZipArchive, ArchiveInsideTheSourceIsNotZippedIntoItself) {
    testfiles::write(path("R/a.txt"), "a");
    ASSERT_EQ(zipTree(path("R"), path("R/self.zip")), 0);
    // The second run finds self.zip inside R, and the archive must not be added to itself.
    ASSERT_EQ(zipTree(path("R"), path("R/self.zip")), 0) << messages.toStdString();
    EXPECT_EQ(peers::unzipNames(path("R/self.zip")), QStringList({stored(path("R/a.txt"))}));
}

struct PatternCase {
    const char* name;
    QString pattern;
    bool recurse;
    QStringList expected;
};

class ZipPatterns : public ::testing::TestWithParam<PatternCase> {};

// Names relative to the root folder, as a caller that sets RootDirectory gives them.
TEST_P(ZipPatterns, MatchNamesRelativeToTheRootFolder) {
    QTemporaryDir tmp;
    const QString r = tmp.filePath("R");
    for (const char* file : {"a.txt", "ab.txt", "b.log", "noext", ".hidden", "sub/c.txt", "sub/deeper/d.txt"})
        testfiles::write(r + "/" + file, file);
    CGZipFiles set;
    set.setZipFileName(tmp.filePath("out.zip"));
    // With RootDirectory set, patterns and stored names are taken relative to R.
    set.setRootDirectory(r);
    set.setRecurseFolders(GetParam().recurse);
    set.AddFile(GetParam().pattern);
    ASSERT_EQ(set.MakeZipFile(), 0) << set.GetLastMessage().toStdString();
    EXPECT_EQ(sorted(peers::unzipNames(tmp.filePath("out.zip"))), sorted(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ZipPatterns,
    ::testing::Values(
        // "*.*" matches names without a dot too; a folder is stored as a folder, not descended into.
        PatternCase{"AllFiles", "*.*", false, {".hidden", "a.txt", "ab.txt", "b.log", "noext", "sub/"}},
        PatternCase{"Extension", "*.txt", false, {"a.txt", "ab.txt"}},
        PatternCase{"OneCharacter", "a?.txt", false, {"ab.txt"}}, PatternCase{"FileName", "noext", false, {"noext"}},
        PatternCase{"PatternInAFolder", "sub/*.*", false, {"sub/c.txt", "sub/deeper/"}},
        PatternCase{"FolderName", "sub", false, {"sub/"}},
        PatternCase{"FolderNameRecursing", "sub", true, {"sub/c.txt", "sub/deeper/d.txt"}},
        PatternCase{"DotDotStaysInside", "../R/sub/c.txt", false, {"R/sub/c.txt"}}),
    [](const ::testing::TestParamInfo<PatternCase>& row) { return row.param.name; });

struct FailCase {
    const char* name;
    /// Sets up the scene in `dir` (which holds R/a.txt) and the set; returns what the messages must name.
    QString (*setup)(const QString& dir, CGZipFiles& set);
    // The value MakeZipFile must return in this case.
    int32_t code;
};

/// The set of the zip commands for the tree R, to be written to `archive`.
void zipOfR(const QString& dir, CGZipFiles& set, const QString& archive) {
    set.setZipFileName(archive);
    CollectFolderTree(set, dir + "/R");
}

QString notAZip(const QString& dir, CGZipFiles& set) {
    // The existing file is not a zip, and its content must survive the failed run.
    testfiles::write(dir + "/out.zip", "precious, not a zip");
    zipOfR(dir, set, dir + "/out.zip");
    return dir + "/out.zip";
}

QString folderAtTheArchivePath(const QString& dir, CGZipFiles& set) {
    // A folder holding a file sits where the archive would be written.
    testfiles::write(dir + "/out.zip/inside.txt", "kept");
    zipOfR(dir, set, dir + "/out.zip");
    return dir + "/out.zip";
}

QString vanishedFolder(const QString& dir, CGZipFiles& set) {
    zipOfR(dir, set, dir + "/out.zip");
    // R/gone is never created, so the folder of this pattern cannot be opened.
    set.AddFile(dir + "/R/gone/*.*");
    return dir + "/R/gone";
}

QString archiveNameEndsInASeparator(const QString& dir, CGZipFiles& set) {
    // The archive name is the folder itself with a trailing separator, leaving no file name.
    zipOfR(dir, set, dir + "/");
    return dir + "/";
}

QString destinationFolderMissing(const QString& dir, CGZipFiles& set) {
    // missing is never created, so the archive cannot be written there.
    zipOfR(dir, set, dir + "/missing/out.zip");
    return dir + "/missing";
}

QString nothingMatched(const QString& dir, CGZipFiles& set) {
    testfiles::makeFolders(dir, {"empty"});
    set.setZipFileName(dir + "/out.zip");
    // An empty folder gives CollectFolderTree nothing to add, and the message must then say
    // "nothing to do".
    CollectFolderTree(set, dir + "/empty");
    return QStringLiteral("nothing to do");
}

class ZipFailure : public ::testing::TestWithParam<FailCase> {};

TEST_P(ZipFailure, NamesTheCauseAndLeavesEverythingAsItWas) {
    QTemporaryDir tmp;
    const QString dir = tmp.path();
    testfiles::write(dir + "/R/a.txt", "a");
    CGZipFiles set;
    const QString named = GetParam().setup(dir, set);
    // The snapshot is taken after setup, so only what MakeZipFile changes is compared.
    const QStringList before = testfiles::snapshot(dir);
    EXPECT_EQ(set.MakeZipFile(), GetParam().code);
    EXPECT_TRUE(set.GetLastMessage().contains(named)) << set.GetLastMessage().toStdString();
    // Any file left behind or altered by the failed run would change the snapshot.
    EXPECT_EQ(testfiles::snapshot(dir), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, ZipFailure,
                         ::testing::Values(FailCase{"ExistingFileIsNotAZipArchive", notAZip, ZE_FORM},
                                           FailCase{"ExistingFolderAtTheArchivePath", folderAtTheArchivePath, ZE_CREAT},
                                           FailCase{"VanishedFolder", vanishedFolder, ZE_OPEN},
                                           FailCase{"ArchiveNameEndsInASeparator", archiveNameEndsInASeparator,
                                                    ZE_PARMS},
                                           FailCase{"DestinationFolderMissing", destinationFolderMissing, ZE_CREAT},
                                           FailCase{"NothingMatched", nothingMatched, ZE_NONE}),
                         [](const ::testing::TestParamInfo<FailCase>& row) { return row.param.name; });

} // namespace
