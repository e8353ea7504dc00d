// SPDX-License-Identifier: MIT
#include "unzip/inflate.h"

#include <libdeflate.h>
#include <limits>
#include <zlib.h>

namespace unzip {

namespace {

constexpr qsizetype kInputBlock = qsizetype{256} * 1024;

} // namespace

uint32_t crc32(uint32_t crc, const char* data, size_t size) {
    return libdeflate_crc32(crc, data, size);
}

Decompressor makeDecompressor() {
    return Decompressor(libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
}

// libdeflate is given exactly the declared size as room for output, so a stream that would produce
// more stops with insufficient space (TooLong) instead of writing past `out`.
InflateResult inflateWhole(libdeflate_decompressor* decompressor, const char* in, size_t inSize, char* out,
                           size_t outSize) {
    size_t produced = 0;
    size_t consumed = 0;
    const libdeflate_result r =
        libdeflate_deflate_decompress_ex(decompressor, in, inSize, out, outSize, &consumed, &produced);
    switch (r) {
    case LIBDEFLATE_SUCCESS:
        // Because a produced count is asked for, libdeflate reports success even when the stream
        // ends before `out` is full, so the count is compared with the declared size here.
        return produced == outSize ? InflateResult::Ok : InflateResult::TooShort;
    case LIBDEFLATE_INSUFFICIENT_SPACE:
        return InflateResult::TooLong;
    case LIBDEFLATE_SHORT_OUTPUT: // only when no produced count is asked for
    case LIBDEFLATE_BAD_DATA:
        break;
    }
    return InflateResult::Damaged;
}

struct InflateStream::State {
    z_stream z{};
    bool ready = false;
};

InflateStream::InflateStream(Source source)
    : m_state(std::make_unique<State>())
    , m_source(std::move(source))
    , m_in(kInputBlock, Qt::Uninitialized) {
    // When setup fails, `ready` stays false: every read returns -1 and the destructor skips
    // inflateEnd.
    m_state->ready = inflateInit2(&m_state->z, -MAX_WBITS) == Z_OK; // raw deflate, as zip entries hold it
}

InflateStream::~InflateStream() {
    if (m_state->ready)
        inflateEnd(&m_state->z);
}

int64_t InflateStream::read(char* into, uint64_t max) {
    if (!m_state->ready)
        return -1;
    if (m_ended || max == 0)
        return 0;
    z_stream& z = m_state->z;
    z.next_out = reinterpret_cast<Bytef*>(into);
    // avail_out is a uInt, so a larger `max` is capped at its largest value and the caller gets a
    // short count.
    z.avail_out = static_cast<uInt>(std::min<uint64_t>(max, std::numeric_limits<uInt>::max()));
    while (z.avail_out > 0) {
        if (z.avail_in == 0) {
            const int64_t n = m_source(m_in.data(), static_cast<uint64_t>(m_in.size()));
            if (n < 0) {
                m_sourceFailed = true;
                return -1;
            }
            if (n == 0)
                return -1; // the compressed data ends before the stream does
            z.next_in = reinterpret_cast<Bytef*>(m_in.data());
            z.avail_in = static_cast<uInt>(n);
        }
        const int r = inflate(&z, Z_NO_FLUSH);
        if (r == Z_STREAM_END) {
            m_ended = true;
            break;
        }
        // Z_BUF_ERROR with no input left only means inflate needs more bytes, which the next pass
        // fetches from the source; any other code means damaged data.
        if (r != Z_OK && !(r == Z_BUF_ERROR && z.avail_in == 0))
            return -1;
    }
    // The count is how far next_out moved, which is less than `max` when the stream ended during
    // this call.
    return static_cast<int64_t>(reinterpret_cast<char*>(z.next_out) - into);
}

} // namespace unzip
