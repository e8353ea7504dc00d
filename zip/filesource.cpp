// SPDX-License-Identifier: MIT
#include "zip/filesource.h"

#include "base/systemerror.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zipengine {

namespace {

// Names what now stands at a file's path, for the "was replaced by" text. A regular file with
// another identity is "another file".
QString kindOf(mode_t mode) {
    if (S_ISLNK(mode))
        return QStringLiteral("a link");
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    return QStringLiteral("another file");
}

} // namespace

SourceFile::~SourceFile() {
    close();
}

// Closes the descriptor first, so nothing of the replacing object is read.
SourceFile::Opened SourceFile::notTheFile(mode_t mode) {
    close();
    m_now = kindOf(mode);
    return Opened::NotTheFileFound;
}

// Uses lstat, so a link at the path is reported as a link without opening anything.
SourceFile::Opened SourceFile::look(const zipscan::Entry& entry) {
    close();
    m_error = 0;
    m_now.clear();
    struct stat st {};
    if (::lstat(entry.readPath.constData(), &st) != 0) {
        m_error = errno;
        return Opened::Failed;
    }
    return checked(st, entry);
}

// Accepts only a regular file with the device and inode the scan recorded. A regular file at the
// same path with another inode is reported as another file.
SourceFile::Opened SourceFile::checked(const struct stat& st, const zipscan::Entry& entry) {
    if (!S_ISREG(st.st_mode))
        return notTheFile(st.st_mode);
    if (st.st_dev != entry.device || st.st_ino != entry.inode)
        return notTheFile(S_IFREG);
    return Opened::Ok;
}

SourceFile::Opened SourceFile::open(const zipscan::Entry& entry) {
    close();
    m_error = 0;
    m_now.clear();
    // O_NOFOLLOW makes a link at the path fail with ELOOP instead of being followed. O_NONBLOCK
    // keeps a FIFO from blocking the open, and the fstat check then rejects it.
    m_fd = ::open(entry.readPath.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0) {
        m_error = errno;
        if (m_error == ELOOP) // a link in the file's place
            return notTheFile(S_IFLNK);
        // Opening a socket fails with ENXIO.
        if (m_error == ENXIO) // a socket
            return notTheFile(S_IFSOCK);
        return Opened::Failed;
    }
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) {
        m_error = errno;
        close();
        return Opened::Failed;
    }
    // The check runs on the opened descriptor, so it applies to the very file that will be read.
    const Opened opened = checked(st, entry);
    // On a mismatch, notTheFile has already closed the descriptor.
    if (opened != Opened::Ok)
        return opened;
    // Worth a system call only where the read-ahead can help.
    if (st.st_size > (off_t(1) << 20))
        ::posix_fadvise(m_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    // Reading stops at the scan's size: m_end is the smaller of that and the current size. A file
    // already larger is marked as grown and cut at the scan's size.
    m_listed = static_cast<off_t>(entry.size);
    m_end = std::min<off_t>(st.st_size, m_listed);
    m_grew = st.st_size > m_listed;
    // Sparse means fewer allocated 512-byte blocks than the size needs. A 1 MiB file with 8 blocks
    // has 4096 < 1048576 bytes allocated.
    m_sparse = static_cast<off_t>(st.st_blocks) * 512 < st.st_size;
    return Opened::Ok;
}

void SourceFile::close() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

// Returns 0 at or past m_end and never reads beyond it. `room` is the buffer's capacity, which may
// exceed `length`.
ssize_t SourceFile::readAt(off_t offset, char* into, std::size_t length, std::size_t room) {
    if (offset >= m_end)
        return 0;
    // The read is cut at m_end.
    std::size_t want = static_cast<std::size_t>(std::min<off_t>(static_cast<off_t>(length), m_end - offset));
    // A read up to the size the scan found asks for one byte more where there is room for it: the byte
    // tells, without another system call, whether the file grew meanwhile. It is not used.
    const bool probe = !m_sparse && !m_grew && room > want && offset + static_cast<off_t>(want) == m_listed;
    // In a sparse file a hole is returned as zeros without a read, and data is read only up to the
    // next hole.
    if (m_sparse) {
        off_t data = ::lseek(m_fd, offset, SEEK_DATA);
        // Any other lseek failure falls back to a plain read from `offset`.
        if (data < 0)
            data = errno == ENXIO ? m_end : offset; // ENXIO: a hole up to the end
        if (data > offset) {
            const auto n = static_cast<std::size_t>(std::min<off_t>(static_cast<off_t>(want), data - offset));
            std::memset(into, 0, n);
            return static_cast<ssize_t>(n);
        }
        const off_t hole = ::lseek(m_fd, offset, SEEK_HOLE);
        if (hole > offset)
            want = static_cast<std::size_t>(std::min<off_t>(static_cast<off_t>(want), hole - offset));
    }
    // A worked example: listed at 10 MiB with 2 MiB left from 8 MiB and room for one more byte,
    // the read asks for 2 MiB + 1. A full answer means the file grew.
    const std::size_t asked = probe ? want + 1 : want;
    ssize_t n;
    do {
        n = m_read && *m_read ? (*m_read)(m_fd, into, asked, offset) : ::pread(m_fd, into, asked, offset);
    } while (n < 0 && errno == EINTR);
    // The probe byte is dropped from the count, and the file is marked as grown.
    if (probe && n == static_cast<ssize_t>(asked)) {
        m_grew = true;
        --n;
    }
    return n;
}

// −1 when no file is open or fstat fails.
qint64 SourceFile::sizeNow() const {
    struct stat st {};
    return m_fd >= 0 && ::fstat(m_fd, &st) == 0 ? static_cast<qint64>(st.st_size) : -1;
}

// Sparse files are read without the probe, so their size after reading comes from fstat. Otherwise
// the scan's size + 1 stands for "grown" when the probe saw a byte, and −1 means nothing more is
// known.
qint64 SourceFile::sizeAfterReading() const {
    if (m_sparse)
        return sizeNow();
    return m_grew ? static_cast<qint64>(m_listed) + 1 : -1;
}

QString sizeChangeWarning(const QString& path, qint64 listed, qint64 stored, qint64 now) {
    // Examples: listed 100 with 60 stored gives the shrank text, "60 of its 100 bytes". Listed 100
    // with 100 stored and now 120 gives the grew text. A `now` of −1 counts only through `stored`.
    if (stored < listed || (now >= 0 && now < listed))
        return QStringLiteral("zip warning: %1 shrank while it was zipped: %2 of its %3 bytes are stored")
            .arg(path)
            .arg(stored)
            .arg(listed);
    if (now > listed)
        return QStringLiteral("zip warning: %1 grew while it was zipped: its first %2 bytes are stored")
            .arg(path)
            .arg(stored);
    return QString();
}

namespace {

// libzip reads its sources 8 KiB at a time; one system call per MiB instead saves a good part of the
// system time on large files (a sixth of the whole run on a 4 GiB file).
constexpr qint64 kReadChunk = qint64(1) << 20;

// The state of a libzip source that reads one file itself, in blocks of up to 1 MiB, on the thread
// libzip reads it from.
struct FileSourceState {
    explicit FileSourceState(const ReadFn* read)
        : file(read) {}

    zipscan::Entry entry;
    ReadFailure* failure = nullptr;
    FileSourceHooks hooks;
    SourceFile file;
    zip_error_t error{};
    std::vector<char> buffer; ///< read ahead of libzip, which asks for 8 KiB at a time
    std::size_t begin = 0;
    std::size_t end = 0;
    off_t offset = 0; ///< where the next read starts
    bool atEnd = false;
};

// The first failure text is kept.
zip_int64_t failWith(FileSourceState* source, int zipError, int systemErrno, const QString& text) {
    zip_error_set(&source->error, zipError, systemErrno);
    if (source->failure->text.isEmpty())
        source->failure->text = text;
    return -1;
}

// The opening hook runs before the open, even when the open then fails.
zip_int64_t openFile(FileSourceState* source) {
    if (source->hooks.opening)
        source->hooks.opening();
    const QString path = QFile::decodeName(source->entry.path);
    switch (source->file.open(source->entry)) {
    case SourceFile::Opened::Ok:
        break;
    case SourceFile::Opened::Failed:
        return failWith(source, ZIP_ER_OPEN, source->file.error(),
                        QStringLiteral("cannot open %1: %2").arg(path, systemErrorText(source->file.error())));
    case SourceFile::Opened::NotTheFileFound:
        // Too late to leave it out: libzip has its entry. It is not read, and the run fails.
        return failWith(source, ZIP_ER_OPEN, 0,
                        QStringLiteral("%1 was replaced by %2 while the archive was written; it is not read")
                            .arg(path, source->file.now()));
    }
    source->offset = 0;
    source->atEnd = false;
    // The buffer matches the file's size, from 1 byte up to 1 MiB: a 3000-byte file gets 3000
    // bytes, and an empty file gets 1.
    source->buffer.resize(static_cast<std::size_t>(std::clamp<qint64>(source->entry.size, 1, kReadChunk)));
    source->begin = source->end = 0;
    return 0;
}

zip_int64_t readFile(FileSourceState* source, void* data, zip_uint64_t length) {
    // The file is read again only once the buffer is drained, and never after its end.
    if (source->begin == source->end && !source->atEnd) {
        // Between blocks is where a cancelled run stops.
        if (source->hooks.cancelled && source->hooks.cancelled()) {
            zip_error_set(&source->error, ZIP_ER_CANCELLED, 0);
            return -1;
        }
        const ssize_t n = source->file.readAt(source->offset, source->buffer.data(), source->buffer.size());
        if (n < 0) {
            const int error = errno;
            return failWith(source, ZIP_ER_READ, error,
                            QStringLiteral("cannot read %1: %2")
                                .arg(QFile::decodeName(source->entry.path), systemErrorText(error)));
        }
        // `offset` ends as the total bytes read, which the warning uses as the stored size.
        source->offset += n;
        source->begin = 0;
        source->end = static_cast<std::size_t>(n);
        if (n > 0 && source->hooks.progress)
            source->hooks.progress(n);
        // The end is reached only once, since atEnd stops further reads, so the warning and the
        // finished hook fire once.
        if (n == 0) {
            source->atEnd = true;
            const QString warning = sizeChangeWarning(QFile::decodeName(source->entry.path), source->entry.size,
                                                      source->offset, source->file.sizeNow());
            if (!warning.isEmpty() && source->hooks.say)
                source->hooks.say(warning);
            if (source->hooks.finished)
                source->hooks.finished();
        }
    }
    const std::size_t n = std::min<std::size_t>(length, source->end - source->begin);
    std::memcpy(data, source->buffer.data() + source->begin, n);
    source->begin += n;
    return static_cast<zip_int64_t>(n);
}

zip_int64_t fileSource(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto* source = static_cast<FileSourceState*>(state);
    switch (command) {
    case ZIP_SOURCE_OPEN:
        return openFile(source);
    case ZIP_SOURCE_READ:
        return readFile(source, data, length);
    case ZIP_SOURCE_CLOSE:
        source->file.close();
        // Swapping with an empty vector releases the buffer's memory, not just its contents.
        std::vector<char>().swap(source->buffer);
        return 0;
    case ZIP_SOURCE_STAT: {
        auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &source->error);
        if (!st)
            return -1;
        zip_stat_init(st);
        // The size up front lets libzip write Zip64 fields into the local header of a file over 4 GiB.
        st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
        st->size = static_cast<zip_uint64_t>(source->entry.size);
        st->mtime = source->entry.mtime;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&source->error, data, length);
    case ZIP_SOURCE_FREE:
        zip_error_fini(&source->error);
        delete source;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
        zip_error_set(&source->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

} // namespace

zip_source_t* makeFileSource(zip_t* archive, const zipscan::Entry& entry, ReadFailure& failure, FileSourceHooks hooks) {
    // hooks.read is used before the hooks are moved into the state.
    auto* state = new FileSourceState(hooks.read);
    state->entry = entry;
    state->failure = &failure;
    state->hooks = std::move(hooks);
    zip_error_init(&state->error);
    zip_source_t* source = zip_source_function(archive, fileSource, state);
    // libzip never received the state, so it is freed here.
    if (!source) {
        zip_error_fini(&state->error);
        delete state;
    }
    return source;
}

} // namespace zipengine
