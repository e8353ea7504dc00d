// SPDX-License-Identifier: MIT
#include "zip/filesource.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zipengine {

SourceFile::~SourceFile() {
    close();
}

bool SourceFile::open(const QByteArray& path) {
    close();
    m_fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0)
        return false;
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) {
        const int error = errno;
        close();
        errno = error;
        return false;
    }
    ::posix_fadvise(m_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    m_openSize = st.st_size;
    m_sparse = static_cast<off_t>(st.st_blocks) * 512 < st.st_size;
    return true;
}

void SourceFile::close() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

ssize_t SourceFile::readAt(off_t offset, char* into, std::size_t length) {
    std::size_t want = length;
    if (m_sparse) {
        if (offset >= m_openSize)
            return 0;
        off_t data = ::lseek(m_fd, offset, SEEK_DATA);
        if (data < 0)
            data = errno == ENXIO ? m_openSize : offset; // ENXIO: a hole up to the end
        if (data > offset) {
            const auto n = static_cast<std::size_t>(std::min<off_t>(static_cast<off_t>(want), data - offset));
            std::memset(into, 0, n);
            return static_cast<ssize_t>(n);
        }
        const off_t hole = ::lseek(m_fd, offset, SEEK_HOLE);
        if (hole > offset)
            want = static_cast<std::size_t>(std::min<off_t>(static_cast<off_t>(want), hole - offset));
    }
    ssize_t n;
    do {
        n = ::pread(m_fd, into, want, offset);
    } while (n < 0 && errno == EINTR);
    return n;
}

namespace {

// libzip reads its sources 8 KiB at a time; one system call per MiB instead saves a good part of the
// system time on large files (a sixth of the whole run on a 4 GiB file).
constexpr qint64 kReadChunk = qint64(1) << 20;

struct FileSourceState {
    zipscan::Entry entry;
    ReadFailure* failure = nullptr;
    std::function<void()> opening;
    SourceFile file;
    zip_error_t error{};
    std::vector<char> buffer; ///< read ahead of libzip, which asks for 8 KiB at a time
    std::size_t begin = 0;
    std::size_t end = 0;
    off_t offset = 0; ///< where the next read starts
};

zip_int64_t failWith(FileSourceState* source, int zipError, int systemErrno, bool atOpen) {
    zip_error_set(&source->error, zipError, systemErrno);
    if (source->failure->path.isEmpty()) {
        source->failure->path = QFile::decodeName(source->entry.path);
        source->failure->error = systemErrno;
        source->failure->atOpen = atOpen;
    }
    return -1;
}

zip_int64_t fileSource(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto* source = static_cast<FileSourceState*>(state);
    switch (command) {
    case ZIP_SOURCE_OPEN:
        if (source->opening)
            source->opening();
        if (!source->file.open(source->entry.path))
            return failWith(source, ZIP_ER_OPEN, errno, true);
        source->offset = 0;
        source->buffer.resize(static_cast<std::size_t>(std::clamp<qint64>(source->entry.size, 1, kReadChunk)));
        source->begin = source->end = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        if (source->begin == source->end) {
            const ssize_t n = source->file.readAt(source->offset, source->buffer.data(), source->buffer.size());
            if (n < 0)
                return failWith(source, ZIP_ER_READ, errno, false);
            source->offset += n;
            source->begin = 0;
            source->end = static_cast<std::size_t>(n);
        }
        const std::size_t n = std::min<std::size_t>(length, source->end - source->begin);
        std::memcpy(data, source->buffer.data() + source->begin, n);
        source->begin += n;
        return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE:
        source->file.close();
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

zip_source_t* makeFileSource(zip_t* archive, const zipscan::Entry& entry, ReadFailure& failure,
                             std::function<void()> opening) {
    auto* state = new FileSourceState;
    state->entry = entry;
    state->failure = &failure;
    state->opening = std::move(opening);
    zip_error_init(&state->error);
    zip_source_t* source = zip_source_function(archive, fileSource, state);
    if (!source) {
        zip_error_fini(&state->error);
        delete state;
    }
    return source;
}

} // namespace zipengine
