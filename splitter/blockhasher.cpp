// SPDX-License-Identifier: MIT
#include "splitter/blockhasher.h"

#include "splitter/sha256.h"

#include <algorithm>

namespace split {

BlockHasher::BlockHasher(qint64 blockSize, int poolSize, DigestReady ready)
    : m_ready(std::move(ready))
    , m_batch(size_t(std::max(1, poolSize / 4))) {
    for (int i = 0; i < poolSize; ++i) {
        m_blocks.push_back(std::make_unique<Block>());
        m_blocks.back()->bytes.resize(size_t(blockSize));
        m_free.push_back(m_blocks.back().get());
    }
    // Started last: the thread reads the members set up above.
    m_thread = std::thread([this] { run(); });
}

BlockHasher::~BlockHasher() {
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
        m_queue.clear();
    }
    m_changed.notify_all();
    m_thread.join();
}

BlockHasher::Block& BlockHasher::take() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_free.empty(); });
    Block* block = m_free.back();
    m_free.pop_back();
    block->size = 0;
    return *block;
}

void BlockHasher::hash(Block& block) {
    bool wake = false;
    {
        const std::lock_guard lock(m_mutex);
        m_queue.push_back(&block);
        wake = m_queue.size() >= m_batch;
    }
    if (wake)
        m_changed.notify_all();
}

void BlockHasher::giveBack(Block& block) {
    {
        const std::lock_guard lock(m_mutex);
        m_free.push_back(&block);
    }
    m_changed.notify_all();
}

void BlockHasher::endFile() {
    {
        const std::lock_guard lock(m_mutex);
        m_queue.push_back(nullptr);
        ++m_ends;
    }
    m_changed.notify_all();
}

std::vector<QByteArray> BlockHasher::finish() {
    std::unique_lock lock(m_mutex);
    m_flush = true;
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return m_queue.empty() && !m_busy; });
    m_flush = false;
    return m_digests;
}

void BlockHasher::run() {
    Sha256 sha;
    qint64 file = 0;
    std::unique_lock lock(m_mutex);
    for (;;) {
        // Woken for a batch of blocks, a file's end or finish(), not for every block: each wake-up costs
        // both threads a system call. Once awake, the thread empties the queue.
        m_changed.wait(lock, [this] {
            return m_stop || m_queue.size() >= m_batch || m_ends > 0 || (m_flush && !m_queue.empty());
        });
        while (!m_stop && !m_queue.empty()) {
            Block* block = m_queue.front();
            m_queue.pop_front();
            m_busy = true;
            // The hashing itself runs unlocked so the caller can hand over the next block meanwhile.
            lock.unlock();
            QByteArray digest;
            if (block)
                sha.update(block->bytes.data(), block->size);
            else
                digest = sha.final();
            if (!block && m_ready)
                m_ready(file, digest);
            lock.lock();
            if (block) {
                m_free.push_back(block);
            } else {
                m_digests.push_back(digest);
                --m_ends;
                ++file;
            }
            m_busy = false;
            // The copying side waits for a free block or, in finish(), for an empty queue.
            if (m_free.size() == m_batch || m_queue.empty())
                m_changed.notify_all();
        }
        if (m_stop)
            return;
    }
}

} // namespace split
