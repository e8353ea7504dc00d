// SPDX-License-Identifier: MIT
#pragma once

#include "zip/zipscan.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <sys/types.h>
#include <zip.h>

namespace zipengine {

/// The first file that could not be read while the archive was written, so the message can name it.
struct ReadFailure {
    QString path;
    int error = 0;
    bool atOpen = false;
};

/// One file to be zipped, open for reading at given offsets. A hole in a sparse file (a disk image, say)
/// comes back as zeros without being read: the system would make up page after page of zeros.
class SourceFile {
public:
    SourceFile() = default;
    ~SourceFile();
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;

    /// Opens `path` for reading; false with errno set.
    bool open(const QByteArray& path);
    void close();
    bool isOpen() const { return m_fd >= 0; }

    /// Up to `length` bytes at `offset`; 0 at the end of the file; -1 with errno set.
    ssize_t readAt(off_t offset, char* into, std::size_t length);

private:
    int m_fd = -1;
    off_t m_openSize = 0;  ///< the size when opened
    bool m_sparse = false; ///< fewer blocks than bytes: the file has holes
};

/// A libzip source that reads the file of `entry` through a read-ahead buffer, for libzip to compress.
/// libzip's own file source would do the reading; this one also names the file that fails (in `failure`,
/// which must outlive the source) and calls `opening` as libzip starts on the file, which is when the work
/// (and the wait) for it happens. Null (with the source freed) when libzip cannot make it.
zip_source_t* makeFileSource(zip_t* archive, const zipscan::Entry& entry, ReadFailure& failure,
                             std::function<void()> opening);

} // namespace zipengine
