// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <algorithm>
#include <cstdint>
#include <zip.h>

namespace unzip {

/// Reads exactly `size` bytes at `offset` of `fd`, or false; safe from several threads at once.
bool readFully(int fd, uint64_t offset, char* into, uint64_t size);

/// Reads an open archive file at given offsets through one read-ahead window. libzip's own file source
/// seeks and stats for every entry; an archive of small files then costs several system calls per entry.
/// Through this reader a run of neighbouring entries is served by one read.
class ArchiveReader {
public:
    /// `fd` stays owned by the caller and must outlive the reader.
    explicit ArchiveReader(int fd);
    ~ArchiveReader();
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;

    bool ok() const { return m_size >= 0; }
    /// Makes the reader (and its libzip source) see the file from `start` on, as if the bytes in front were
    /// not there: an archive with a program or a script in front is read through such a window.
    void setStart(uint64_t start) { m_start = std::min(start, static_cast<uint64_t>(std::max<int64_t>(m_size, 0))); }
    uint64_t start() const { return m_start; }
    /// Bytes from the start of the window to the end of the file.
    uint64_t size() const { return static_cast<uint64_t>(m_size) - m_start; }
    /// Up to `length` bytes at `offset` in the window; fewer at the end of the file; -1 on a read error
    /// (errno set).
    int64_t readSome(uint64_t offset, char* into, uint64_t length);
    /// Exactly `length` bytes at `offset`, or false.
    bool readAt(uint64_t offset, char* into, uint64_t length);
    /// Exactly `length` bytes at `offset` by a read of their own, leaving the window as it is. For small reads
    /// scattered through the file (every entry's local header): refilling the window for each would copy the
    /// whole archive to read a few bytes of every entry.
    bool readApart(uint64_t offset, char* into, uint64_t length) const;

    /// A read-only libzip source over this reader, for zip_open_from_source. The reader must outlive it.
    zip_source_t* makeSource(zip_error_t* error);

private:
    static zip_int64_t callback(void* self, void* data, zip_uint64_t length, zip_source_cmd_t command);

    int m_fd;
    int64_t m_size = -1;
    uint64_t m_start = 0;
    QByteArray m_window;
    uint64_t m_windowStart = 0;
    uint64_t m_windowLength = 0;
    uint64_t m_position = 0; ///< of the libzip source
    zip_error_t m_error;
};

} // namespace unzip
