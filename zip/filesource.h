// SPDX-License-Identifier: MIT
#pragma once

#include "zip/zipscan.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <sys/stat.h>
#include <sys/types.h>
#include <zip.h>

namespace zipengine {

/// Reads like ::pread: `length` bytes at `offset` of `fd` into `into`; the count, or -1 with errno set.
using ReadFn = std::function<ssize_t(int fd, void* into, std::size_t length, off_t offset)>;

/// One file the scan found, open for reading at given offsets.
///
/// What is read is the file the scan found, and no more of it than the scan saw: the file is opened without
/// following a link and without blocking (a FIFO would wait for a writer for ever), and checked to be the
/// same regular file (device and inode); reading ends at the size the scan found, so a file that grows
/// meanwhile (a log, or a link re-pointed at /dev/zero) cannot grow the archive without end.
///
/// A hole in a sparse file (a disk image, say) comes back as zeros without being read: the system would
/// make up page after page of zeros.
class SourceFile {
public:
    enum class Opened {
        Ok,
        Failed,         ///< it cannot be opened; error() says why
        NotTheFileFound ///< something else is there now; now() says what
    };

    /// `read` (may be null: ::pread) must outlive the object.
    explicit SourceFile(const ReadFn* read = nullptr)
        : m_read(read) {}
    ~SourceFile();
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;

    /// Looks at the file's place without opening it: whether the regular file the scan found is still
    /// there, so that one replaced by a device or a FIFO is left out before it is even opened (opening
    /// some devices does something).
    Opened look(const zipscan::Entry& entry);
    /// Opens the file for reading, without following a link and without blocking, and checks it is the
    /// regular file the scan found; whatever changed since look() is found here, and nothing is read.
    Opened open(const zipscan::Entry& entry);
    void close();
    int error() const { return m_error; }
    /// What is at the file's place now, when open gave NotTheFileFound: "a link", "a FIFO", "a device",
    /// "a socket", "a folder" or "another file".
    const QString& now() const { return m_now; }

    /// Up to `length` bytes at `offset`; 0 at the end of the file or at the size the scan found; -1 with
    /// errno set. `room`, the bytes `into` can take, beyond `length` lets the read that reaches the size
    /// the scan found also tell whether the file grew (sizeAfterReading).
    ssize_t readAt(off_t offset, char* into, std::size_t length, std::size_t room = 0);

    /// The file's size now, or -1 when it cannot be told.
    qint64 sizeNow() const;
    /// Once the file is read: more than the size the scan found when it grew; its size now, for a sparse
    /// file; -1 otherwise (what was read tells whether it shrank).
    qint64 sizeAfterReading() const;

private:
    Opened notTheFile(mode_t mode);
    Opened checked(const struct stat& st, const zipscan::Entry& entry);

    const ReadFn* m_read;
    int m_fd = -1;
    int m_error = 0;
    QString m_now;
    off_t m_listed = 0;    ///< the size the scan found
    off_t m_end = 0;       ///< where reading stops: the size the scan found, or less when it shrank since
    bool m_grew = false;   ///< the file was found larger than the scan saw
    bool m_sparse = false; ///< fewer blocks than bytes: the file has holes
};

/// The warning for a file whose size changed while it was zipped, naming it; empty when it did not.
/// `stored` bytes went into the archive, `listed` is the size the scan found, `now` the size afterwards.
QString sizeChangeWarning(const QString& path, qint64 listed, qint64 stored, qint64 now);

/// Why a file could not be read while the archive was written, for the message: the first one.
struct ReadFailure {
    QString text; ///< "cannot open /a/b: No such file or directory"
};

/// What a file source tells its run, and asks it, on the thread that runs libzip.
struct FileSourceHooks {
    std::function<void()> opening;               ///< libzip starts on the file: the work (and the wait) begins
    std::function<void(const QString&)> say;     ///< a warning line
    std::function<void(int64_t bytes)> progress; ///< bytes of the file handed on to libzip
    std::function<void()> finished;              ///< the whole file was handed on
    std::function<bool()> cancelled;             ///< asked between blocks: true stops the run there
    const ReadFn* read = nullptr;                ///< the reading seam; null: ::pread
};

/// A libzip source that reads the file of `entry` through a read-ahead buffer, for libzip to compress.
/// libzip's own file source would do the reading; this one reads only the file the scan found (see
/// SourceFile) and names the file that fails (in `failure`, which must outlive the source). Null (with its
/// state freed) when libzip cannot make it.
zip_source_t* makeFileSource(zip_t* archive, const zipscan::Entry& entry, ReadFailure& failure, FileSourceHooks hooks);

} // namespace zipengine
