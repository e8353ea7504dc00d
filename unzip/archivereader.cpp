// SPDX-License-Identifier: MIT
#include "unzip/archivereader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace unzip {

namespace {

constexpr qsizetype kWindow = qsizetype{256} * 1024;

} // namespace

bool readFully(int fd, uint64_t offset, char* into, uint64_t size) {
    while (size > 0) {
        const ssize_t n = pread(fd, into, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        into += n;
        offset += static_cast<uint64_t>(n);
        size -= static_cast<uint64_t>(n);
    }
    return true;
}

ArchiveReader::ArchiveReader(int fd)
    : m_fd(fd)
    , m_window(kWindow, Qt::Uninitialized) {
    zip_error_init(&m_error);
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        m_size = st.st_size;
}

ArchiveReader::~ArchiveReader() {
    zip_error_fini(&m_error);
}

int64_t ArchiveReader::readSome(uint64_t offset, char* into, uint64_t length) {
    if (offset >= size() || length == 0)
        return 0;
    length = std::min(length, size() - offset);
    offset += m_start;
    if (offset >= m_windowStart && offset + length <= m_windowStart + m_windowLength) {
        std::memcpy(into, m_window.constData() + (offset - m_windowStart), length);
        return static_cast<int64_t>(length);
    }
    // Large reads bypass the window: copying them through it would only add work.
    if (length >= static_cast<uint64_t>(m_window.size())) {
        ssize_t n;
        do
            n = pread(m_fd, into, length, static_cast<off_t>(offset));
        while (n < 0 && errno == EINTR);
        return n;
    }
    ssize_t n;
    do
        n = pread(m_fd, m_window.data(), static_cast<size_t>(m_window.size()), static_cast<off_t>(offset));
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        m_windowLength = 0;
        return -1;
    }
    m_windowStart = offset;
    m_windowLength = static_cast<uint64_t>(n);
    const uint64_t served = std::min<uint64_t>(length, m_windowLength);
    std::memcpy(into, m_window.constData(), served);
    return static_cast<int64_t>(served);
}

bool ArchiveReader::readAt(uint64_t offset, char* into, uint64_t length) {
    while (length > 0) {
        const int64_t n = readSome(offset, into, length);
        if (n <= 0)
            return false;
        offset += static_cast<uint64_t>(n);
        into += n;
        length -= static_cast<uint64_t>(n);
    }
    return true;
}

bool ArchiveReader::readApart(uint64_t offset, char* into, uint64_t length) const {
    if (offset > size() || length > size() - offset)
        return false;
    return readFully(m_fd, m_start + offset, into, length);
}

zip_source_t* ArchiveReader::makeSource(zip_error_t* error) {
    return zip_source_function_create(&ArchiveReader::callback, this, error);
}

zip_int64_t ArchiveReader::callback(void* self, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto* r = static_cast<ArchiveReader*>(self);
    switch (command) {
    case ZIP_SOURCE_OPEN:
        r->m_position = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        const int64_t n = r->readSome(r->m_position, static_cast<char*>(data), length);
        if (n < 0) {
            zip_error_set(&r->m_error, ZIP_ER_READ, errno);
            return -1;
        }
        r->m_position += static_cast<uint64_t>(n);
        return n;
    }
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT: {
        auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &r->m_error);
        if (!st)
            return -1;
        zip_stat_init(st);
        st->size = r->size();
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_SEEK: {
        const zip_int64_t to = zip_source_seek_compute_offset(r->m_position, r->size(), data, length, &r->m_error);
        if (to < 0)
            return -1;
        r->m_position = static_cast<uint64_t>(to);
        return 0;
    }
    case ZIP_SOURCE_TELL:
        return static_cast<zip_int64_t>(r->m_position);
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&r->m_error, data, length);
    case ZIP_SOURCE_FREE:
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                              ZIP_SOURCE_SUPPORTS, -1);
    default:
        zip_error_set(&r->m_error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

} // namespace unzip
