// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace split {

/// Hashes a run of files with SHA-256 on a thread of its own while the caller copies them, so the hashing
/// overlaps the reading and writing instead of adding to it. The caller takes a block from a small pool,
/// fills and writes it, and hands it over; blocks are hashed in the order they are handed over and go back
/// to the pool afterwards, so memory stays bounded and the caller only waits when the hashing has fallen
/// behind by the whole pool. endFile() closes one file's digest.
///
/// Example: take/fill/hash "ab", take/fill/hash "c", endFile(), endFile() gives the digests of "abc" and
/// of the empty file, in that order.
class BlockHasher {
public:
    struct Block {
        std::vector<char> bytes;
        qint64 size = 0; ///< bytes in use
    };
    /// Called on the hashing thread as each file's digest is ready: the file's index (from 0) and its
    /// digest as 64 lowercase hex digits.
    using DigestReady = std::function<void(qint64 file, const QByteArray& hex)>;

    /// `poolSize` blocks of `blockSize` bytes; the two threads wake each other once per `poolSize` / 4
    /// blocks rather than per block, so small blocks cost little in hand-overs.
    BlockHasher(qint64 blockSize, int poolSize, DigestReady ready = {});
    /// Stops the thread; blocks not hashed yet are dropped.
    ~BlockHasher();
    BlockHasher(const BlockHasher&) = delete;
    BlockHasher& operator=(const BlockHasher&) = delete;

    /// A free block of blockSize bytes; waits while every block is still being hashed.
    Block& take();
    /// Hashes the block's first `size` bytes next; the block must not be touched afterwards.
    void hash(Block& block);
    /// Returns a block that was taken but is not to be hashed.
    void giveBack(Block& block);
    /// Everything handed over since the last endFile() is one file.
    void endFile();
    /// Waits until everything handed over is hashed; the digests of the ended files, in order.
    std::vector<QByteArray> finish();

private:
    void run();

    DigestReady m_ready;
    std::vector<std::unique_ptr<Block>> m_blocks;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Block*> m_free;
    std::deque<Block*> m_queue; ///< nullptr ends a file
    size_t m_batch = 1;         ///< blocks handed over (or freed) before the other thread is woken
    int m_ends = 0;             ///< file ends in the queue: each wakes the thread at once
    bool m_flush = false;       ///< finish() waits: hash whatever is queued
    bool m_busy = false;        ///< the thread is hashing an item it took off the queue
    bool m_stop = false;
    std::vector<QByteArray> m_digests;
    std::thread m_thread;
};

} // namespace split
