// SPDX-License-Identifier: MIT
// Long zips: what the engine reports as it goes, where a cancel stops it, and archives made on every core
// that other programs read back exactly.
#include "support/peers.h"
#include "support/testfiles.h"
#include "zip/cgzipfiles.h"
#include "zip/collectfoldertree.h"
#include "zip/zipengine.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <functional>
#include <gtest/gtest.h>

namespace {

using zipengine::Request;
using zipengine::Result;

constexpr qint64 kMiB = 1 << 20;

std::string text(const Result& result) {
    return result.messages.join('\n').toStdString();
}

/// The files of the tree the tests zip, by stored name, in the order the scan finds them (by name).
struct File {
    QString name;
    QByteArray data;
};

std::vector<File> treeFiles() {
    QByteArray lines;
    for (int i = 0; lines.size() < 9 * kMiB + 5; ++i)
        lines += "line " + QByteArray::number(i) + " of a text that spans several pieces\n";
    return {{"a.txt", "small"},
            {"big.txt", lines},
            {"c.bin", testfiles::pattern(4 * kMiB)},
            {"d/piece.bin", testfiles::pattern(4 * kMiB + 1, 2)},
            {"d/zeros.img", QByteArray(5 * kMiB, '\0')},
            {"e.txt", "last"}};
}

class ZipJob : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    std::vector<File> files = treeFiles();
    QString path(const QString& rel) const { return tmp.filePath(rel); }

    void SetUp() override {
        for (const File& f : files)
            testfiles::write(path("R/" + f.name), f.data);
    }

    Request zipOfR(const QString& archive = QStringLiteral("out.zip")) const {
        Request request;
        request.archive = path(archive);
        request.rootFolder = path("R");
        request.names = {QStringLiteral("*.*")};
        request.recurse = true;
        return request;
    }

    qint64 totalBytes() const {
        qint64 total = 0;
        for (const File& f : files)
            total += f.data.size();
        return total;
    }
};

struct PathCase {
    const char* name;
    int level;
    bool encrypt;
};

class ZipJobProgress : public ZipJob, public ::testing::WithParamInterface<PathCase> {};

// The totals are known before the first file; bytes and files only grow, to the totals; each file is
// named as it starts, in the order of the archive.
TEST_P(ZipJobProgress, CountsUpToTheTotalsNamingEachFile) {
    Request request = zipOfR();
    request.level = GetParam().level;
    request.encrypt = GetParam().encrypt;
    request.password = [] { return QStringLiteral("pw"); };
    std::vector<Progress> reports;
    request.job.progress = [&](const Progress& p) { reports.push_back(p); };

    const Result result = zipengine::makeArchive(request);
    ASSERT_EQ(result.code, zipengine::ZE_OK) << text(result);
    ASSERT_FALSE(reports.empty());
    // First the scan, folder by folder, with no totals yet; then the files.
    QStringList folders;
    std::size_t first = 0;
    for (; first < reports.size() && reports[first].bytesTotal == 0; ++first) {
        EXPECT_EQ(reports[first].filesTotal, 0);
        folders << reports[first].current;
    }
    EXPECT_EQ(folders, QStringList({path("R"), path("R/d")}));
    QStringList named;
    Progress before;
    for (std::size_t i = first; i < reports.size(); ++i) {
        const Progress& p = reports[i];
        EXPECT_EQ(p.bytesTotal, totalBytes());
        EXPECT_EQ(p.filesTotal, static_cast<int64_t>(files.size()));
        EXPECT_GE(p.bytesDone, before.bytesDone);
        EXPECT_GE(p.filesDone, before.filesDone);
        if (!p.current.isEmpty() && (named.isEmpty() || named.constLast() != p.current))
            named << p.current;
        before = p;
    }
    EXPECT_EQ(reports[first].bytesDone, 0);
    EXPECT_EQ(reports.back().bytesDone, totalBytes());
    EXPECT_EQ(reports.back().filesDone, static_cast<int64_t>(files.size()));
    QStringList expected;
    for (const File& f : files)
        expected << f.name;
    EXPECT_EQ(named, expected);
}

INSTANTIATE_TEST_SUITE_P(Paths, ZipJobProgress,
                         ::testing::Values(PathCase{"Deflated", 6, false}, PathCase{"Stored", 0, false},
                                           PathCase{"Encrypted", 6, true}),
                         [](const ::testing::TestParamInfo<PathCase>& row) { return row.param.name; });

struct CancelCase {
    const char* name;
    int level;
    bool encrypt;
    /// Whether to cancel at this report; null: cancelled before the run starts.
    std::function<bool(const Progress&)> when;
};

class ZipJobCancelled : public ZipJob, public ::testing::WithParamInterface<CancelCase> {};

// A cancelled zip stops between blocks, makes no archive and leaves an existing one as it was, with nothing
// beside it.
TEST_P(ZipJobCancelled, LeavesNoArchiveAndAnExistingOneAsItWas) {
    const CancelCase& c = GetParam();
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing);
        QFile::remove(path("out.zip"));
        QByteArray before;
        if (existing) {
            testfiles::write(path("earlier/x.txt"), "an earlier archive");
            Request earlier;
            earlier.archive = path("out.zip");
            earlier.rootFolder = path("earlier");
            earlier.names = {QStringLiteral("*.*")};
            ASSERT_EQ(zipengine::makeArchive(earlier).code, zipengine::ZE_OK);
            before = testfiles::read(path("out.zip"));
        }
        const QStringList filesBefore = testfiles::listTree(tmp.path());

        Request request = zipOfR();
        request.level = c.level;
        request.encrypt = c.encrypt;
        request.password = [] { return QStringLiteral("pw"); };
        std::atomic<bool> cancel{!c.when};
        request.job.cancel = &cancel;
        int64_t doneAtCancel = -1;
        int64_t mostDone = 0;
        request.job.progress = [&](const Progress& p) {
            mostDone = std::max(mostDone, p.bytesDone);
            if (!cancel && c.when(p)) {
                cancel = true;
                doneAtCancel = p.bytesDone;
            }
        };

        const Result result = zipengine::makeArchive(request);
        EXPECT_EQ(result.code, zipengine::ZE_ABORT) << text(result);
        EXPECT_TRUE(result.messages.contains("zip error: cancelled")) << text(result);
        EXPECT_EQ(result.messages.filter(" written, ").size(), 0) << text(result);
        if (existing)
            EXPECT_EQ(testfiles::read(path("out.zip")), before);
        else
            EXPECT_FALSE(QFileInfo::exists(path("out.zip")));
        EXPECT_EQ(testfiles::listTree(tmp.path()), filesBefore);
        // Nothing more is read than the block under way when the cancel came (a piece is 4 MiB).
        if (c.when) {
            EXPECT_LE(mostDone, doneAtCancel + 4 * kMiB);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ZipJobCancelled,
    ::testing::Values(
        CancelCase{"BeforeTheStart", 6, false, nullptr},
        CancelCase{"WhileTheScanListsFolders", 6, false, [](const Progress& p) { return p.current.endsWith("/R"); }},
        CancelCase{"AsTheFilesAreKnown", 6, false,
                   [](const Progress& p) { return p.bytesTotal > 0 && p.current.isEmpty(); }},
        CancelCase{"AsTheFirstFileStarts", 6, false, [](const Progress& p) { return p.current == "a.txt"; }},
        CancelCase{"InsideALargeFile", 6, false,
                   [](const Progress& p) { return p.current == "big.txt" && p.bytesDone > 5 * kMiB; }},
        CancelCase{"InsideALargeStoredFile", 0, false,
                   [](const Progress& p) { return p.current == "big.txt" && p.bytesDone > 5 * kMiB; }},
        CancelCase{"InsideALargeEncryptedFile", 6, true,
                   [](const Progress& p) { return p.current == "big.txt" && p.bytesDone > 5 * kMiB; }},
        CancelCase{"AtTheLastFile", 6, false, [](const Progress& p) { return p.current == "e.txt"; }}),
    [](const ::testing::TestParamInfo<CancelCase>& row) { return row.param.name; });

// The zip set and zipFolderTree take the same job through the library's calling interface: its service
// callback reports the progress and carries the cancel back; the printed texts come as they are printed.
TEST_F(ZipJob, TheSetAndZipFolderTreeReportAndCancelThroughTheLibrary) {
    std::vector<Progress> reports;
    QString printed;
    CGZipFiles set;
    set.setZipFileName(path("set.zip"));
    set.setRootDirectory(path("R"));
    set.setRecurseFolders(true);
    set.AddFile("*.*");
    set.setJobControl(JobControl{[&](const Progress& p) { reports.push_back(p); }, nullptr});
    set.setPrinted([&](const QString& text) { printed += text; });
    ASSERT_EQ(set.MakeZipFile(), 0) << set.GetLastMessage().toStdString();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().bytesDone, totalBytes());
    EXPECT_EQ(reports.back().filesDone, static_cast<int64_t>(files.size()));
    EXPECT_EQ(printed, set.GetLastMessage());

    std::atomic<bool> cancel{false};
    ZipFolderOptions options;
    options.job.cancel = &cancel;
    options.job.progress = [&](const Progress& p) {
        if (p.current.endsWith("R/big.txt") && p.bytesDone > 5 * kMiB)
            cancel = true;
    };
    QString messages;
    EXPECT_EQ(zipFolderTree(path("folder.zip"), path("R"), messages, options), zipengine::ZE_ABORT);
    EXPECT_TRUE(messages.contains("zip error: cancelled\n")) << messages.toStdString();
    EXPECT_FALSE(QFileInfo::exists(path("folder.zip")));
}

/// Checks every file's entry as Python reads it, by its SHA-256 (one Python run for all).
void expectEntries(const QString& archive, const std::vector<File>& files) {
    QStringList arguments = {QStringLiteral("-c"),
                             QStringLiteral("import hashlib, sys, zipfile\n"
                                            "z = zipfile.ZipFile(sys.argv[1])\n"
                                            "for name in sys.argv[2:]:\n"
                                            "    print(hashlib.sha256(z.read(name)).hexdigest())\n"),
                             archive};
    for (const File& f : files)
        arguments << f.name;
    QProcess python;
    python.start(QStringLiteral("python3"), arguments);
    ASSERT_TRUE(python.waitForFinished(120000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QStringList digests = QString::fromLatin1(python.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(digests.size(), static_cast<qsizetype>(files.size()));
    for (std::size_t i = 0; i < files.size(); ++i)
        EXPECT_EQ(digests[static_cast<qsizetype>(i)],
                  QCryptographicHash::hash(files[i].data, QCryptographicHash::Sha256).toHex())
            << files[i].name.toStdString();
}

// Files cut into pieces deflated on several cores read back exactly, by every peer; the order of the
// entries is the scan's, and the same tree makes the same archive every time, byte for byte.
TEST_F(ZipJob, ArchivesFromEveryCoreReadBackAndRepeatExactly) {
    ASSERT_EQ(zipengine::makeArchive(zipOfR("one.zip")).code, zipengine::ZE_OK);
    ASSERT_EQ(zipengine::makeArchive(zipOfR("two.zip")).code, zipengine::ZE_OK);
    EXPECT_EQ(peers::unzipTest(path("one.zip")), QString());
    QStringList names;
    for (const File& f : files)
        names << f.name;
    EXPECT_EQ(peers::unzipNames(path("one.zip")), names);
    EXPECT_EQ(peers::names(peers::pythonEntries(path("one.zip"), false)), names);
    expectEntries(path("one.zip"), files);
    QProcess sevenZip;
    sevenZip.start(QStringLiteral("7zz"), {QStringLiteral("t"), path("one.zip")});
    ASSERT_TRUE(sevenZip.waitForFinished(120000));
    EXPECT_EQ(sevenZip.exitCode(), 0) << sevenZip.readAll().toStdString();
    EXPECT_EQ(testfiles::read(path("one.zip")), testfiles::read(path("two.zip")));
}

// Updating an archive whose entry of the same name was stored: libzip keeps the entry's place, the
// pipeline follows libzip's order, and the new data is what the entry holds.
TEST_F(ZipJob, UpdateReplacesEntriesInTheirPlaces) {
    Request stored = zipOfR();
    stored.level = 0;
    stored.names = {QStringLiteral("e.txt"), QStringLiteral("big.txt")};
    stored.recurse = false;
    ASSERT_EQ(zipengine::makeArchive(stored).code, zipengine::ZE_OK);
    files[1].data = files[1].data.toUpper();
    testfiles::write(path("R/big.txt"), files[1].data);
    Request update = zipOfR();
    update.update = true;
    const Result result = zipengine::makeArchive(update);
    ASSERT_EQ(result.code, zipengine::ZE_OK) << text(result);
    EXPECT_EQ(peers::unzipTest(path("out.zip")), QString());
    expectEntries(path("out.zip"), files);
    const QStringList names = peers::unzipNames(path("out.zip"));
    ASSERT_EQ(names.size(), 6);
    EXPECT_EQ(names.mid(0, 2), QStringList({"e.txt", "big.txt"}));
}

} // namespace
