// SPDX-License-Identifier: MIT
// Progress and cancel of an extraction: totals, a cancel between entries at a chosen point, and a cancel in
// the middle of an entry's data, for each way entries are read.
#include "support/peers.h"
#include "support/testfiles.h"
#include "unzip/extract.h"
#include "unzip/fuzzseeds.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using unzip::ExtractOptions;
using unzip::ExtractResult;

/// Eight files of every kind the workers and the sequential path read: deflated, stored, bzip2.
const char* const kEight = R"(
make([("f1.txt", b"one " * 1000), ("f2.bin", bytes(range(256)) * 40, zipfile.ZIP_STORED),
      ("d/f3.txt", b"three " * 3000), ("f4.txt", b"four", zipfile.ZIP_BZIP2), ("f5.txt", b"five " * 10),
      ("d/e/f6.txt", b""), ("f7.txt", b"seven " * 20000, zipfile.ZIP_BZIP2), ("f8.txt", b"eight")])
)";
const QStringList kNames{"f1.txt", "f2.bin", "d/f3.txt", "f4.txt", "f5.txt", "d/e/f6.txt", "f7.txt", "f8.txt"};

// Keeps only the files from listTree's result, dropping entries that end in '/', which are
// folders. A leftover temporary file would show up here and fail the comparison.
QStringList filesIn(const QString& root) {
    QStringList files;
    for (const QString& rel : testfiles::listTree(root))
        if (!rel.endsWith('/'))
            files << rel;
    return files;
}

TEST(UnzipProgress, CountsEveryFileAndByteOfTheTotals) {
    QTemporaryDir tmp;
    const QString archive = tmp.filePath("a.zip");
    peers::python(archive, kEight);
    std::vector<Progress> seen;
    ExtractOptions options;
    options.job.progress = [&seen](const Progress& p) { seen.push_back(p); };

    const ExtractResult r = unzip::extractArchive(archive, tmp.filePath("target"), options);

    ASSERT_TRUE(r.complete());
    // Sum of kEight's uncompressed sizes, entry by entry: "one " * 1000 is 4000 bytes, 256 * 40 is
    // 10240, "three " * 3000 is 18000, "four" is 4, "five " * 10 is 50, the empty d/e/f6.txt is 0,
    // "seven " * 20000 is 120000 and "eight" is 5, for 152299 in all.
    const int64_t total = 4000 + 10240 + 18000 + 4 + 50 + 0 + 120000 + 5;
    ASSERT_FALSE(seen.empty());
    // Every report must carry the same two totals, and the done counts may never go down from one
    // report to the next.
    for (size_t k = 0; k < seen.size(); ++k) {
        EXPECT_EQ(seen[k].filesTotal, 8);
        EXPECT_EQ(seen[k].bytesTotal, total);
        if (k > 0) {
            EXPECT_GE(seen[k].filesDone, seen[k - 1].filesDone);
            EXPECT_GE(seen[k].bytesDone, seen[k - 1].bytesDone);
        }
    }
    EXPECT_EQ(seen.back().filesDone, 8);
    EXPECT_EQ(seen.back().bytesDone, total);
    // The last report names f8.txt, the last entry in kEight's order.
    EXPECT_EQ(seen.back().current, "f8.txt");
}

class UnzipCancelAfter : public ::testing::TestWithParam<int> {};

TEST_P(UnzipCancelAfter, KeepsTheFinishedEntriesAndNamesTheRest) {
    // `after` is how many entries finish before the cancel. With 0, the flag is already set when
    // extractArchive is called, so no entry may be done.
    const int after = GetParam();
    QTemporaryDir tmp;
    const QString archive = tmp.filePath("a.zip");
    const QString target = tmp.filePath("target");
    peers::python(archive, kEight);
    std::atomic<bool> cancel{after == 0};
    ExtractOptions options;
    options.job.cancel = &cancel;
    options.job.progress = [&](const Progress& p) {
        // The flag rises on the first report that shows `after` files done. With after 3, that is
        // once f1.txt, f2.bin and d/f3.txt are in place, so those three must be kept and the other
        // five named in notTried, in archive order.
        if (p.filesDone == after)
            cancel = true;
    };

    const ExtractResult r = unzip::extractArchive(archive, target, options);

    EXPECT_EQ(r.code, ExtractResult::Code::Cancelled);
    EXPECT_EQ(r.done, after);
    EXPECT_EQ(r.notAttempted, 8 - after);
    EXPECT_EQ(r.notTried, kNames.mid(after));
    // kNames.mid slices by archive order, which is why kNames must list entries exactly as kEight
    // writes them. The slice is sorted to match filesIn; for after 3 that gives d/f3.txt, f1.txt,
    // f2.bin.
    QStringList kept = kNames.mid(0, after);
    kept.sort();
    EXPECT_EQ(filesIn(target), kept); // no temporary file either
    const QString report = unzip::failureReport(archive, target, r);
    EXPECT_TRUE(report.contains("cancelled")) << report.toStdString();
    // The report must list the untried names joined by ", " in archive order.
    EXPECT_TRUE(report.contains(kNames.mid(after).join(", "))) << report.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Points, UnzipCancelAfter, ::testing::Values(0, 1, 3, 6, 7),
                         [](const ::testing::TestParamInfo<int>& row) { return "After" + std::to_string(row.param); });

struct Midway {
    const char* name;
    int method; ///< zipfile constant: 0 stored, 8 deflated, 12 bzip2
};

class UnzipCancelMidway : public ::testing::TestWithParam<Midway> {};

TEST_P(UnzipCancelMidway, RemovesTheEntryInProgress) {
    QTemporaryDir tmp;
    const QString archive = tmp.filePath("a.zip");
    const QString target = tmp.filePath("target");
    // big.bin is one random megabyte repeated six times. The seed makes every run build the same
    // archive, and %1 takes the case's zipfile method constant.
    peers::python(archive, QStringLiteral(R"(
import random
random.seed(1)
big = bytes(random.getrandbits(8) for _ in range(1 << 20)) * 6
make([("small.txt", b"small"), ("big.bin", big, %1)])
)")
                               .arg(GetParam().method));
    fuzzseeds::keepFile(QStringLiteral("zip"), archive);
    std::atomic<bool> cancel{false};
    // Counts bytes across every write call for both entries. small.txt is only 5 bytes, so the 1
    // MiB threshold below can only be passed while big.bin is being written.
    std::atomic<qint64> written{0};
    ExtractOptions options;
    options.job.cancel = &cancel;
    // The cancel comes once big.bin's first megabyte is on disk, and small.txt is in its place: big.bin's
    // writing waits for that, whichever thread writes it.
    const QString small = target + "/small.txt";
    options.write = [&](int fd, const void* data, size_t size) {
        const ssize_t n = ::write(fd, data, size);
        // Past 1 << 20 bytes, the code polls for small.txt every 10 ms for at most 500 tries,
        // about five seconds. It then sets cancel even if small.txt never appeared.
        if (n > 0 && (written += n) > (1 << 20)) {
            for (int wait = 0; wait < 500 && !QFileInfo::exists(small); ++wait)
                usleep(10000);
            cancel = true;
        }
        return n;
    };

    const ExtractResult r = unzip::extractArchive(archive, target, options);

    EXPECT_EQ(r.code, ExtractResult::Code::Cancelled);
    // big.bin counts as not tried even though part of it was written. Its partial file must be
    // gone, leaving only small.txt with its full content.
    EXPECT_EQ(r.notTried, QStringList{"big.bin"});
    EXPECT_EQ(filesIn(target), QStringList{"small.txt"});
    EXPECT_EQ(testfiles::read(target + "/small.txt"), "small");
}

INSTANTIATE_TEST_SUITE_P(Methods, UnzipCancelMidway,
                         ::testing::Values(Midway{"Stored", 0}, Midway{"Deflated", 8}, Midway{"Bzip2", 12}),
                         [](const ::testing::TestParamInfo<Midway>& row) { return std::string(row.param.name); });

} // namespace
