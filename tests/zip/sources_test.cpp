// SPDX-License-Identifier: MIT
// What the zip engine reads: only the files its scan found, no more of each than the scan saw, and what it
// does when reading or writing fails. Changes "meanwhile" are made at the engine's seam between the scan
// and the reading; reads go through the reading seam, which records what was read.
#include "support/peers.h"
#include "support/testfiles.h"
#include "zip/zipengine.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using zipengine::Request;
using zipengine::Result;

/// The path an open descriptor reads, as the system names it.
QString pathOf(int fd) {
    return QFile::symLinkTarget(QStringLiteral("/proc/self/fd/%1").arg(fd));
}

/// Records the path behind every read; thread-safe, as reads may come from several threads.
struct ReadLog {
    std::mutex mutex;
    std::set<QString> paths;

    void install(Request& request) {
        request.seams.read = [this](int fd, void* into, std::size_t length, off_t offset) {
            {
                const std::lock_guard<std::mutex> lock(mutex);
                paths.insert(pathOf(fd));
            }
            return ::pread(fd, into, length, offset);
        };
    }
};

class ZipSourceTest : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    QString path(const QString& rel) const { return tmp.filePath(rel); }

    /// A request that zips the files of R, named from R.
    Request zipOfR(int level = 6) const {
        Request request;
        request.archive = path("out.zip");
        request.rootFolder = path("R");
        request.names = {QStringLiteral("*.*")};
        request.level = level;
        return request;
    }
};

std::string text(const Result& result) {
    return result.messages.join('\n').toStdString();
}

struct SwapCase {
    const char* name;
    std::function<void(const QString& file, const QString& dir)> swap;
    const char* now; ///< what the warning says is there now
};

class ZipSourceSwapped : public ZipSourceTest, public ::testing::WithParamInterface<SwapCase> {};

TEST_P(ZipSourceSwapped, IsLeftOutWithAWarningAndNeverRead) {
    testfiles::write(path("R/a.txt"), "the file the scan found");
    testfiles::write(path("R/b.txt"), "kept");
    Request request = zipOfR();
    ReadLog reads;
    reads.install(request);
    request.seams.afterScan = [&] { GetParam().swap(path("R/a.txt"), tmp.path()); };

    const Result result = zipengine::makeArchive(request);
    ASSERT_EQ(result.code, zipengine::ZE_OK) << text(result);
    EXPECT_TRUE(result.messages.contains(QStringLiteral("zip warning: skipped %1: %2 is there now, not the file "
                                                        "that was found")
                                             .arg(path("R/a.txt"), GetParam().now)))
        << text(result);
    EXPECT_EQ(peers::unzipNames(path("out.zip")), QStringList({"b.txt"}));
    EXPECT_EQ(reads.paths, std::set<QString>({path("R/b.txt")}));
}

INSTANTIATE_TEST_SUITE_P(Cases, ZipSourceSwapped,
                         ::testing::Values(
                             // Read, a FIFO would wait for a writer for ever.
                             SwapCase{"Fifo",
                                      [](const QString& file, const QString&) {
                                          ASSERT_TRUE(QFile::remove(file));
                                          ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
                                      },
                                      "a FIFO"},
                             // Followed, it would fill the archive with zeros until the disk is full.
                             SwapCase{"LinkToADevice",
                                      [](const QString& file, const QString&) {
                                          ASSERT_TRUE(QFile::remove(file));
                                          ASSERT_TRUE(QFile::link("/dev/zero", file));
                                      },
                                      "a link"},
                             SwapCase{"Folder",
                                      [](const QString& file, const QString&) {
                                          ASSERT_TRUE(QFile::remove(file));
                                          ASSERT_TRUE(QDir().mkdir(file));
                                      },
                                      "a folder"},
                             SwapCase{"AnotherFile",
                                      [](const QString& file, const QString& dir) {
                                          testfiles::write(dir + "/other.txt", "some other file");
                                          ASSERT_EQ(::rename(QFile::encodeName(dir + "/other.txt").constData(),
                                                             QFile::encodeName(file).constData()),
                                                    0);
                                      },
                                      "another file"}),
                         [](const ::testing::TestParamInfo<SwapCase>& row) { return row.param.name; });

// Once the archive is being written, a file can no longer be left out: one found replaced then is not
// read either, and the run fails, leaving the earlier archive as it was.
TEST_F(ZipSourceTest, FileReplacedWhileTheArchiveIsWrittenFailsTheRunUnread) {
    testfiles::write(path("R/a.txt"), "a");
    testfiles::write(path("R/b.txt"), "b");
    ASSERT_EQ(zipengine::makeArchive(zipOfR()).code, zipengine::ZE_OK);
    const QByteArray earlier = testfiles::read(path("out.zip"));
    Request request = zipOfR();
    ReadLog reads;
    reads.install(request);
    request.seams.beforeWrite = [&] {
        ASSERT_TRUE(QFile::remove(path("R/b.txt")));
        ASSERT_EQ(::mkfifo(QFile::encodeName(path("R/b.txt")).constData(), 0600), 0);
    };

    const Result result = zipengine::makeArchive(request);
    EXPECT_EQ(result.code, zipengine::ZE_OPEN);
    EXPECT_TRUE(result.messages.contains("zip error: " + path("R/b.txt") +
                                         " was replaced by a FIFO while the archive was written; it is not read"))
        << text(result);
    EXPECT_EQ(testfiles::read(path("out.zip")), earlier);
    EXPECT_EQ(reads.paths.count(path("R/b.txt")), 0u);
}

// A link to a file stores the file it led to when the scan found it: re-pointing the link afterwards
// changes nothing.
TEST_F(ZipSourceTest, LinkRePointedAfterTheScanStillStoresTheFileItLedTo) {
    testfiles::write(path("outside/t.txt"), "target");
    testfiles::makeFolders(tmp.path(), {"R"});
    ASSERT_TRUE(QFile::link(path("outside/t.txt"), path("R/link")));
    Request request = zipOfR();
    ReadLog reads;
    reads.install(request);
    request.seams.afterScan = [&] {
        ASSERT_TRUE(QFile::remove(path("R/link")));
        ASSERT_TRUE(QFile::link("/dev/zero", path("R/link")));
    };

    const Result result = zipengine::makeArchive(request);
    ASSERT_EQ(result.code, zipengine::ZE_OK) << text(result);
    EXPECT_EQ(peers::pythonRead(path("out.zip"), "link"), "target");
    EXPECT_EQ(reads.paths, std::set<QString>({path("outside/t.txt")}));
}

struct SizeCase {
    const char* name;
    int level;
    qint64 size;   ///< of the file the scan finds
    qint64 resize; ///< its size when it is read
    const char* warning;
};

class ZipSourceResized : public ZipSourceTest, public ::testing::WithParamInterface<SizeCase> {};

// The archive holds what was read, no more than the scan saw, with its own size and CRC; the warning names
// the file. Sizes cross the engine's read and compression blocks; level 0 is stored as read.
TEST_P(ZipSourceResized, StoresWhatWasReadAndNamesTheFile) {
    const SizeCase& c = GetParam();
    const QByteArray data = testfiles::pattern(c.size);
    testfiles::write(path("R/a.bin"), data);
    testfiles::write(path("R/b.txt"), "unchanged");
    Request request = zipOfR(c.level);
    request.seams.afterScan = [&] {
        QFile file(path("R/a.bin"));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        if (c.resize > c.size) {
            ASSERT_TRUE(file.seek(c.size));
            ASSERT_EQ(file.write(testfiles::pattern(c.resize - c.size, 2)), c.resize - c.size);
        } else {
            ASSERT_TRUE(file.resize(c.resize));
        }
    };

    const Result result = zipengine::makeArchive(request);
    ASSERT_EQ(result.code, zipengine::ZE_OK) << text(result);
    const QString warning = QString::fromLatin1(c.warning).arg(path("R/a.bin"));
    EXPECT_TRUE(result.messages.contains(warning)) << warning.toStdString() << "\n" << text(result);
    EXPECT_EQ(peers::unzipTest(path("out.zip")), QString());
    EXPECT_EQ(peers::pythonRead(path("out.zip"), "a.bin"), data.left(std::min(c.size, c.resize)));
    EXPECT_EQ(peers::pythonRead(path("out.zip"), "b.txt"), "unchanged");
}

constexpr qint64 kMiB = 1 << 20;

INSTANTIATE_TEST_SUITE_P(
    Cases, ZipSourceResized,
    ::testing::Values(SizeCase{"GrewDeflated", 6, 100, 5000,
                               "zip warning: %1 grew while it was zipped: its first 100 bytes are stored"},
                      SizeCase{"GrewLargeDeflated", 6, 5 * kMiB + 3, 9 * kMiB,
                               "zip warning: %1 grew while it was zipped: its first 5242883 bytes are stored"},
                      SizeCase{"GrewStored", 0, 100, 5000,
                               "zip warning: %1 grew while it was zipped: its first 100 bytes are stored"},
                      SizeCase{"ShrankDeflated", 6, 5000, 3000,
                               "zip warning: %1 shrank while it was zipped: 3000 of its 5000 bytes are stored"},
                      SizeCase{"ShrankLargeDeflated", 6, 9 * kMiB, 5 * kMiB + 3,
                               "zip warning: %1 shrank while it was zipped: 5242883 of its 9437184 bytes are stored"},
                      SizeCase{"ShrankToNothing", 6, 5000, 0,
                               "zip warning: %1 shrank while it was zipped: 0 of its 5000 bytes are stored"},
                      SizeCase{"ShrankStored", 0, 5000, 3000,
                               "zip warning: %1 shrank while it was zipped: 3000 of its 5000 bytes are stored"}),
    [](const ::testing::TestParamInfo<SizeCase>& row) { return row.param.name; });

class ZipSourceGrowingWhileRead : public ZipSourceTest, public ::testing::WithParamInterface<qint64> {};

// The file grows once its first bytes are read: the read that reaches the size the scan found tells.
TEST_P(ZipSourceGrowingWhileRead, StoresWhatTheScanSawAndNamesTheFile) {
    const QByteArray data = testfiles::pattern(GetParam());
    testfiles::write(path("R/a.bin"), data);
    Request request = zipOfR();
    const QString file = path("R/a.bin");
    bool grown = false;
    request.seams.read = [&](int fd, void* into, std::size_t length, off_t offset) {
        if (!grown && pathOf(fd) == file) {
            grown = true;
            QFile f(file);
            EXPECT_TRUE(f.open(QIODevice::Append));
            f.write("more");
        }
        return ::pread(fd, into, length, offset);
    };
    const Result result = zipengine::makeArchive(request);
    ASSERT_EQ(result.code, zipengine::ZE_OK) << text(result);
    EXPECT_TRUE(result.messages.contains(
        QStringLiteral("zip warning: %1 grew while it was zipped: its first %2 bytes are stored")
            .arg(file)
            .arg(data.size())))
        << text(result);
    EXPECT_EQ(peers::pythonRead(path("out.zip"), "a.bin"), data);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ZipSourceGrowingWhileRead, ::testing::Values(1000, 5 * kMiB + 3),
                         [](const ::testing::TestParamInfo<qint64>& row) {
                             return row.param > kMiB ? std::string("Large") : std::string("Small");
                         });

struct FailCase {
    const char* name;
    int level;
    qint64 failAfter; ///< bytes of b.bin read before its reads fail
};

class ZipSourceUnreadable : public ZipSourceTest, public ::testing::WithParamInterface<FailCase> {};

// A file that cannot be read fails the run, names the file and leaves the earlier archive as it was.
TEST_P(ZipSourceUnreadable, FailsTheRunAndKeepsTheEarlierArchive) {
    testfiles::write(path("R/a.txt"), "a");
    testfiles::write(path("R/b.bin"), testfiles::pattern(6 * kMiB));
    testfiles::write(path("R/c.txt"), "c");
    ASSERT_EQ(zipengine::makeArchive(zipOfR()).code, zipengine::ZE_OK);
    const QStringList before = testfiles::snapshot(tmp.path());

    Request request = zipOfR(GetParam().level);
    const QString failing = path("R/b.bin");
    std::mutex mutex;
    qint64 readOfFailing = 0;
    request.seams.read = [&](int fd, void* into, std::size_t length, off_t offset) -> ssize_t {
        if (pathOf(fd) == failing) {
            const std::lock_guard<std::mutex> lock(mutex);
            if (readOfFailing + static_cast<qint64>(length) > GetParam().failAfter) {
                errno = EIO;
                return -1;
            }
            readOfFailing += static_cast<qint64>(length);
        }
        return ::pread(fd, into, length, offset);
    };
    const Result result = zipengine::makeArchive(request);
    EXPECT_EQ(result.code, zipengine::ZE_OPEN);
    EXPECT_TRUE(result.messages.contains("zip error: cannot read " + failing + ": " +
                                         QString::fromLocal8Bit(std::strerror(EIO))))
        << text(result);
    EXPECT_TRUE(result.messages.contains("zip error: nothing written; " + path("out.zip") + " is left as it was"))
        << text(result);
    EXPECT_EQ(testfiles::snapshot(tmp.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, ZipSourceUnreadable,
                         ::testing::Values(FailCase{"AtOnce", 6, 0}, FailCase{"PartWay", 6, 2 * kMiB},
                                           FailCase{"PartWayStored", 0, 2 * kMiB}),
                         [](const ::testing::TestParamInfo<FailCase>& row) { return row.param.name; });

// The archive cannot be written to its end (the file-size limit stands for a full disk): the run fails and
// the earlier archive stays as it was, with no temporary file left beside it.
TEST_F(ZipSourceTest, ArchiveThatCannotBeWrittenKeepsTheEarlierOne) {
    testfiles::write(path("R/a.txt"), "a");
    ASSERT_EQ(zipengine::makeArchive(zipOfR()).code, zipengine::ZE_OK);
    testfiles::write(path("R/big.bin"), testfiles::pattern(4 * kMiB));
    const QStringList before = testfiles::snapshot(tmp.path());

    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit limited = old;
    limited.rlim_cur = 1 << 20;
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const Result result = zipengine::makeArchive(zipOfR());
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(result.code, zipengine::ZE_WRITE) << text(result);
    EXPECT_TRUE(result.messages.filter("zip error: cannot write " + path("out.zip")).size() == 1) << text(result);
    EXPECT_EQ(testfiles::snapshot(tmp.path()), before);
}

} // namespace
