// SPDX-License-Identifier: MIT
#include "zip/archivefile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zipengine {

namespace {

// 4 MiB (4 << 20 bytes) is the size of the write window: the buffer never grows past it, and a
// write that fills it flushes and starts a new window at the current position.
constexpr std::size_t kBuffer = std::size_t(4) << 20;

// State behind the callback below. Once the function source is made, libzip owns it, and it is
// freed only at ZIP_SOURCE_FREE.
struct ArchiveFile {
    QByteArray path;
    zip_source_t* existing = nullptr; ///< libzip's file source, for reading the archive there is
    // The latest failure of this source; ZIP_SOURCE_ERROR hands it to libzip.
    zip_error_t error{};

    // Writing.
    QByteArray temporary;
    int fd = -1;
    // Invariant: the buffer covers the file range from bufferStart to bufferStart + buffer.size(),
    // and its size never exceeds kBuffer.
    std::vector<char> buffer; ///< bytes from `bufferStart` on, not yet written to the file
    uint64_t bufferStart = 0;
    uint64_t position = 0; ///< where libzip writes next
    uint64_t end = 0;      ///< the size of what libzip has written

    // Records the error and returns -1, the failure value for every command, so callers can return
    // its result directly.
    zip_int64_t fail(int zipError, int systemError) {
        zip_error_set(&error, zipError, systemError);
        return -1;
    }
    // libzip asks this source, not the inner one, for the error, so the inner source's codes are
    // copied here.
    zip_int64_t failFromExisting() {
        const zip_error_t* e = zip_source_error(existing);
        zip_error_set(&error, zip_error_code_zip(e), zip_error_code_system(e));
        return -1;
    }

    // pwrite writes at an explicit offset, so the descriptor's position does not matter. The loop
    // resumes after partial writes and EINTR. A write of zero bytes is reported as ENOSPC so the
    // loop cannot spin. On failure the buffer keeps its bytes.
    bool flush() {
        std::size_t done = 0;
        while (done < buffer.size()) {
            const ssize_t n =
                ::pwrite(fd, buffer.data() + done, buffer.size() - done, static_cast<off_t>(bufferStart + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                zip_error_set(&error, ZIP_ER_WRITE, n < 0 ? errno : ENOSPC);
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        bufferStart += buffer.size();
        buffer.clear();
        return true;
    }

    zip_int64_t beginWrite() {
        // mkostemp replaces the six X's in place, so the name needs writable storage. Because the
        // file sits beside the archive, the later rename stays within one file system.
        temporary = path + ".XXXXXX";
        fd = ::mkostemp(temporary.data(), O_CLOEXEC);
        if (fd < 0)
            return fail(ZIP_ER_TMPOPEN, errno);
        // The archive keeps its permissions; a new one gets what the user's umask gives a new file.
        struct stat st {};
        mode_t mode;
        if (::stat(path.constData(), &st) == 0) {
            mode = st.st_mode & 07777;
        } else {
            // The umask can only be read by setting it, so it is set and restored at once; for
            // example, a mask of 022 gives 0644.
            const mode_t mask = ::umask(022);
            ::umask(mask);
            mode = 0666 & ~mask;
        }
        ::fchmod(fd, mode);
        // With the capacity reserved up front, the resizes inside write stay within it and never
        // reallocate.
        buffer.reserve(kBuffer);
        buffer.clear();
        bufferStart = position = end = 0;
        return 0;
    }

    zip_int64_t write(const char* data, std::size_t length) {
        // A write outside the buffer, or past a gap after it, first sends the buffer to the file.
        if (position < bufferStart || position > bufferStart + buffer.size()) {
            if (!flush())
                return -1;
            bufferStart = position;
        }
        std::size_t done = 0;
        while (done < length) {
            // at < buffer.size() overwrites earlier bytes; at == buffer.size() appends.
            const std::size_t at = static_cast<std::size_t>(position - bufferStart);
            if (at == kBuffer) {
                if (!flush())
                    return -1;
                bufferStart = position;
                continue;
            }
            // Copies only what fits: with at at kBuffer - 10 and 100 bytes left, 10 are copied,
            // and the next pass flushes.
            const std::size_t n = std::min(length - done, kBuffer - at);
            // Resizing only grows the buffer, so a rewrite of an earlier header keeps the bytes
            // that follow it.
            if (at + n > buffer.size())
                buffer.resize(at + n);
            std::memcpy(buffer.data() + at, data + done, n);
            done += n;
            position += n;
        }
        // end is the furthest byte written; SEEK_WRITE measures SEEK_END from it.
        end = std::max(end, position);
        return static_cast<zip_int64_t>(length);
    }

    zip_int64_t commitWrite() {
        // Buffered bytes must reach the file before it is closed and renamed, or they would be
        // lost.
        if (!flush())
            return -1;
        const int closed = ::close(fd);
        // fd is reset before the check so that rollbackWrite never closes it a second time.
        fd = -1;
        if (closed != 0)
            return fail(ZIP_ER_WRITE, errno);
        // rename replaces the archive in one step. If it fails, the temporary file is removed and
        // the archive is unchanged.
        if (::rename(temporary.constData(), path.constData()) != 0) {
            const int e = errno;
            ::unlink(temporary.constData());
            return fail(ZIP_ER_RENAME, e);
        }
        // With the name cleared, the rollbackWrite that FREE runs after a commit does not unlink
        // anything.
        temporary.clear();
        return 0;
    }

    // Works in any state: an fd of -1 or an empty name skips its step. The swap releases the
    // buffer's memory, which clear alone would keep.
    void rollbackWrite() {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
        if (!temporary.isEmpty())
            ::unlink(temporary.constData());
        temporary.clear();
        std::vector<char>().swap(buffer);
    }
};

// Read commands pass through to the inner file source. Write commands go to the temporary file
// through the buffer.
zip_int64_t archiveFile(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto* a = static_cast<ArchiveFile*>(state);
    switch (command) {
    case ZIP_SOURCE_OPEN:
        return zip_source_open(a->existing) == 0 ? 0 : a->failFromExisting();
    case ZIP_SOURCE_READ: {
        const zip_int64_t n = zip_source_read(a->existing, data, length);
        return n >= 0 ? n : a->failFromExisting();
    }
    case ZIP_SOURCE_CLOSE:
        return zip_source_close(a->existing) == 0 ? 0 : a->failFromExisting();
    case ZIP_SOURCE_SEEK: {
        // Returns null, with the error set, when length is too small for the arguments.
        auto* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, length, &a->error);
        if (!args)
            return -1;
        return zip_source_seek(a->existing, args->offset, args->whence) == 0 ? 0 : a->failFromExisting();
    }
    case ZIP_SOURCE_TELL: {
        const zip_int64_t n = zip_source_tell(a->existing);
        return n >= 0 ? n : a->failFromExisting();
    }
    case ZIP_SOURCE_STAT: {
        auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &a->error);
        if (!st)
            return -1;
        // No archive there yet is told the way libzip's file source tells it: a read error, ENOENT.
        return zip_source_stat(a->existing, st) == 0 ? static_cast<zip_int64_t>(sizeof(zip_stat_t))
                                                     : a->failFromExisting();
    }
    case ZIP_SOURCE_BEGIN_WRITE:
        return a->beginWrite();
    case ZIP_SOURCE_WRITE:
        return a->write(static_cast<const char*>(data), static_cast<std::size_t>(length));
    case ZIP_SOURCE_SEEK_WRITE: {
        // The new offset is computed from position and end according to whence; an offset that
        // comes out negative is refused with the error set.
        const zip_int64_t to = zip_source_seek_compute_offset(a->position, a->end, data, length, &a->error);
        if (to < 0)
            return -1;
        a->position = static_cast<uint64_t>(to);
        return 0;
    }
    case ZIP_SOURCE_TELL_WRITE:
        // The logical position, not the descriptor's, because buffered bytes are not in the file
        // yet.
        return static_cast<zip_int64_t>(a->position);
    case ZIP_SOURCE_COMMIT_WRITE:
        return a->commitWrite();
    case ZIP_SOURCE_ROLLBACK_WRITE:
        a->rollbackWrite();
        return 0;
    case ZIP_SOURCE_REMOVE:
        // A missing archive already counts as removed.
        if (::unlink(a->path.constData()) != 0 && errno != ENOENT)
            return a->fail(ZIP_ER_REMOVE, errno);
        return 0;
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&a->error, data, length);
    case ZIP_SOURCE_FREE:
        // The rollback first drops an uncommitted temporary file. After the delete, the state must
        // not be touched.
        a->rollbackWrite();
        zip_source_free(a->existing);
        zip_error_fini(&a->error);
        delete a;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        // The variadic list of supported commands ends at -1.
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                              ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_COMMIT_WRITE,
                                              ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_WRITE, ZIP_SOURCE_SEEK_WRITE,
                                              ZIP_SOURCE_TELL_WRITE, ZIP_SOURCE_SUPPORTS, ZIP_SOURCE_REMOVE, -1);
    default:
        return a->fail(ZIP_ER_OPNOTSUPP, 0);
    }
}

} // namespace

zip_source_t* makeArchiveSource(const QByteArray& path, zip_error_t* error) {
    // Start 0 and length -1 read the whole file.
    zip_source_t* existing = zip_source_file_create(path.constData(), 0, -1, error);
    if (!existing)
        return nullptr;
    auto* state = new ArchiveFile;
    state->path = path;
    state->existing = existing;
    zip_error_init(&state->error);
    // On success, the new source owns both state and existing, and the callback frees them at
    // ZIP_SOURCE_FREE.
    zip_source_t* source = zip_source_function_create(archiveFile, state, error);
    // Nothing owns them yet, so they are freed here; libzip has already filled error.
    if (!source) {
        zip_source_free(existing);
        zip_error_fini(&state->error);
        delete state;
    }
    return source;
}

} // namespace zipengine
