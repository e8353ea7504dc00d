// SPDX-License-Identifier: MIT
// Deflating on every core: pieces deflated apart join into one stream, and the pipeline that makes them
// keeps its memory bound and its order.
#include "support/testfiles.h"
#include "zip/deflatepipeline.h"
#include "zip/piecedeflater.h"

#include <QFile>
#include <QTemporaryDir>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace {

using zipengine::DeflatedPiece;
using zipengine::DeflatePipeline;
using zipengine::PieceDeflater;

/// Inflates a raw deflate stream that must end exactly at its last byte; fails the test otherwise.
QByteArray inflated(const QByteArray& stream) {
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, -MAX_WBITS), Z_OK);
    QByteArray out;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.constData()));
    z.avail_in = static_cast<uInt>(stream.size());
    int status = Z_OK;
    while (status == Z_OK) {
        char buffer[1 << 16];
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        status = inflate(&z, Z_NO_FLUSH);
        out.append(buffer, static_cast<qsizetype>(sizeof buffer - z.avail_out));
    }
    EXPECT_EQ(status, Z_STREAM_END) << z.msg;
    EXPECT_EQ(z.avail_in, 0u) << "bytes after the stream's end";
    inflateEnd(&z);
    return out;
}

/// Text with long repeats, so pieces hold many blocks and matches reach far back.
QByteArray text(qsizetype size) {
    QByteArray out;
    for (int i = 0; out.size() < size; ++i)
        out += "line " + QByteArray::number(i % 977) + " of some text that repeats " +
               QByteArray::number(i * 7919 % 101) + "\n";
    return out.left(size);
}

struct JoinCase {
    const char* name;
    QByteArray data;
    std::size_t pieceSize;
    int level;
};

class PieceJoining : public ::testing::TestWithParam<JoinCase> {};

// Every piece's last bit position differs with the data, so data kinds and piece sizes are crossed.
TEST_P(PieceJoining, PiecesInOrderInflateToTheData) {
    const JoinCase& c = GetParam();
    PieceDeflater deflater(c.level);
    QByteArray stream;
    uint32_t crc = 0;
    std::size_t offset = 0;
    do {
        const std::size_t length = std::min<std::size_t>(c.pieceSize, static_cast<std::size_t>(c.data.size()) - offset);
        const bool last = offset + length == static_cast<std::size_t>(c.data.size());
        DeflatedPiece piece;
        ASSERT_TRUE(deflater.deflate(c.data.constData() + offset, length, last, piece));
        stream.append(piece.data.get(), static_cast<qsizetype>(piece.size));
        crc = zipengine::crc32Joined(crc, zipengine::crc32Of(0, c.data.constData() + offset, length), length);
        offset += length;
    } while (offset < static_cast<std::size_t>(c.data.size()));
    EXPECT_EQ(inflated(stream), c.data);
    EXPECT_EQ(crc, static_cast<uint32_t>(
                       crc32(0, reinterpret_cast<const Bytef*>(c.data.constData()), static_cast<uInt>(c.data.size()))));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PieceJoining,
    ::testing::Values(JoinCase{"Empty", QByteArray(), 1000, 6}, JoinCase{"OneByte", "x", 1000, 6},
                      JoinCase{"TextInBytes", text(300), 1, 6}, JoinCase{"TextInOddPieces", text(200000), 7777, 6},
                      JoinCase{"TextInLargePieces", text(3000000), 1 << 20, 6},
                      JoinCase{"TextFast", text(3000000), 1 << 20, 1}, JoinCase{"TextSmall", text(1000000), 300000, 9},
                      JoinCase{"Random", testfiles::pattern(3000000), 1 << 20, 6},
                      JoinCase{"Zeros", QByteArray(3000000, '\0'), 1 << 20, 6},
                      JoinCase{"RandomThenZeros", testfiles::pattern(500000) + QByteArray(700000, '\0'), 65536, 6}),
    [](const ::testing::TestParamInfo<JoinCase>& row) { return row.param.name; });

/// The entry of a file for the pipeline, as the scan makes it.
zipscan::Entry entryOf(const QString& path) {
    const QByteArray local = QFile::encodeName(path);
    struct stat st {};
    EXPECT_EQ(::stat(local.constData(), &st), 0);
    return zipscan::Entry{local,     local,    local, false, st.st_mode, st.st_mtime, static_cast<qint64>(st.st_size),
                          st.st_dev, st.st_ino};
}

// The writer waits: the workers take no more pieces than the memory bound holds, and stop until the writer
// takes some; whatever the order they finish in, each file's pieces come out in order.
TEST(DeflatePipeline, KeepsItsMemoryBoundAndItsOrder) {
    QTemporaryDir tmp;
    std::vector<zipscan::Entry> files;
    std::vector<QByteArray> contents;
    for (int i = 0; i < 6; ++i) {
        contents.push_back(i % 2 ? testfiles::pattern(700000 + i, static_cast<unsigned>(i)) : text(900000 + i));
        testfiles::write(tmp.filePath(QString::number(i)), contents.back());
        files.push_back(entryOf(tmp.filePath(QString::number(i))));
    }
    constexpr std::size_t kPiece = std::size_t{256} * 1024;
    constexpr std::size_t kBound = kPiece + kPiece / 1024 + 1024; // what a piece counts against the bound
    std::mutex mutex;
    std::condition_variable changed;
    std::set<std::pair<QString, off_t>> piecesRead;
    int waits = 0;
    const zipengine::ReadFn read = [&](int fd, void* into, std::size_t length, off_t offset) {
        const QString path = QFile::symLinkTarget(QStringLiteral("/proc/self/fd/%1").arg(fd));
        {
            const std::lock_guard<std::mutex> lock(mutex);
            piecesRead.insert({path, offset - offset % static_cast<off_t>(kPiece)});
            changed.notify_all();
        }
        return ::pread(fd, into, length, offset);
    };
    DeflatePipeline::Settings settings;
    settings.pieceSize = kPiece;
    settings.memory = 3 * kBound;
    settings.threads = 2;
    settings.read = &read;
    settings.waiting = [&] {
        const std::lock_guard<std::mutex> lock(mutex);
        ++waits;
        changed.notify_all();
    };
    DeflatePipeline pipeline(files, settings);
    pipeline.start();
    {
        // A worker waits for room once the pieces it may take are taken; those are read in the end. Nothing
        // is taken by the writer yet, so no more can be read: the bound holds three pieces.
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return waits > 0 && piecesRead.size() >= 3; });
        EXPECT_EQ(piecesRead.size(), 3u);
    }

    for (std::size_t f = 0; f < files.size(); ++f) {
        QByteArray stream;
        QByteArray data;
        for (std::size_t p = 0; p < pipeline.pieces(f); ++p) {
            DeflatePipeline::Piece piece = pipeline.take(f);
            ASSERT_TRUE(piece.failure.isEmpty()) << piece.failure.toStdString();
            EXPECT_EQ(piece.last, p + 1 == pipeline.pieces(f));
            stream.append(piece.bytes.data.get(), static_cast<qsizetype>(piece.bytes.size));
            data += contents[f].mid(static_cast<qsizetype>(p) * static_cast<qsizetype>(kPiece), piece.read);
        }
        EXPECT_EQ(inflated(stream), contents[f]) << "file " << f;
        EXPECT_EQ(data, contents[f]);
        EXPECT_LE(pipeline.sizeAfter(f), contents[f].size()) << "not grown";
    }
    EXPECT_LE(pipeline.mostHeld(), settings.memory);
}

// One piece larger than the whole bound still goes through, alone.
TEST(DeflatePipeline, APieceLargerThanTheBoundGoesAlone) {
    QTemporaryDir tmp;
    const QByteArray data = text(3 << 20);
    testfiles::write(tmp.filePath("big"), data);
    DeflatePipeline::Settings settings;
    settings.pieceSize = 2 << 20;
    settings.memory = 1 << 20;
    DeflatePipeline pipeline({entryOf(tmp.filePath("big"))}, settings);
    pipeline.start();
    QByteArray stream;
    for (std::size_t p = 0; p < pipeline.pieces(0); ++p) {
        DeflatePipeline::Piece piece = pipeline.take(0);
        stream.append(piece.bytes.data.get(), static_cast<qsizetype>(piece.bytes.size));
    }
    EXPECT_EQ(inflated(stream), data);
    EXPECT_LE(pipeline.mostHeld(), (2u << 20) + (2u << 20) / 1024 + 1024);
}

} // namespace
