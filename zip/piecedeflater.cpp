// SPDX-License-Identifier: MIT
#include "zip/piecedeflater.h"

#include <libdeflate.h>
#include <new>
#include <zlib.h>

namespace zipengine {

struct PieceDeflater::Inflater {
    z_stream stream{};
    bool ready = false;
    unsigned char scratch[1 << 16]; ///< inflated bytes go here and are not looked at

    Inflater() { ready = inflateInit2(&stream, -MAX_WBITS) == Z_OK; }
    ~Inflater() {
        if (ready)
            inflateEnd(&stream);
    }
};

PieceDeflater::PieceDeflater(int level)
    : m_level(level)
    , m_compressor(libdeflate_alloc_compressor(level))
    , m_inflater(std::make_unique<Inflater>()) {
    if (!m_compressor)
        throw std::bad_alloc();
}

PieceDeflater::~PieceDeflater() {
    libdeflate_free_compressor(m_compressor);
}

bool PieceDeflater::deflate(const char* data, std::size_t size, bool last, DeflatedPiece& out) {
    // Room for the empty stored block that ends a piece, and for 8 bytes more (DeflatedPiece).
    const std::size_t bound = libdeflate_deflate_compress_bound(m_compressor, size) + 16;
    out.data.reset(new (std::nothrow) char[bound]);
    if (!out.data)
        return false;
    out.size = libdeflate_deflate_compress(m_compressor, data, size, out.data.get(), bound);
    if (out.size == 0) // cannot happen with a buffer of the bound's size
        return deflateWithZlib(data, size, last, out);
    if (last || endOnAByteBoundary(out))
        return true;
    // zlib could not follow libdeflate's stream (it never happens): zlib's own sync flush does the same.
    return deflateWithZlib(data, size, last, out);
}

// Inflating with Z_BLOCK stops after every block. data_type then tells: 128, at a block's end; 64, the
// block just ended is the final one; its low three bits, how many bits of the last byte read are unused.
// The header of the block after a non-final one starts right there, at the first unused bit.
bool PieceDeflater::endOnAByteBoundary(DeflatedPiece& piece) {
    if (!m_inflater->ready)
        return false;
    z_stream& z = m_inflater->stream;
    if (inflateReset(&z) != Z_OK)
        return false;
    auto* bytes = reinterpret_cast<unsigned char*>(piece.data.get());
    z.next_in = bytes;
    z.avail_in = static_cast<uInt>(piece.size);
    uint64_t finalHeaderBit = 0; // the first block's header is at bit 0
    std::size_t endBytes = 0;
    int unusedBits = -1;
    while (unusedBits < 0) {
        z.next_out = m_inflater->scratch;
        z.avail_out = sizeof m_inflater->scratch;
        const int status = inflate(&z, Z_BLOCK);
        if (status != Z_OK && status != Z_BUF_ERROR)
            return false;
        const std::size_t used = static_cast<std::size_t>(z.next_in - bytes);
        if (z.data_type & 128) {
            if (z.data_type & 64) {
                endBytes = used;
                unusedBits = z.data_type & 7;
            } else {
                finalHeaderBit = uint64_t(used) * 8 - static_cast<uint64_t>(z.data_type & 7);
            }
        } else if (status == Z_BUF_ERROR && z.avail_in == 0) {
            return false; // the stream ended without its final block
        }
    }
    bytes[finalHeaderBit / 8] = static_cast<unsigned char>(bytes[finalHeaderBit / 8] & ~(1u << (finalHeaderBit % 8)));
    // The empty stored block: three header bits of zero right after the final block's end, then zeros up
    // to the byte boundary, then its length 0 and the length's complement.
    const int usedBits = unusedBits == 0 ? 8 : 8 - unusedBits;
    piece.size = endBytes;
    if (usedBits < 8)
        bytes[endBytes - 1] = static_cast<unsigned char>(bytes[endBytes - 1] & ((1u << usedBits) - 1));
    if (usedBits > 5)
        bytes[piece.size++] = 0; // the header does not fit in the last byte's unused bits
    static constexpr unsigned char kEmptyStoredLength[] = {0x00, 0x00, 0xff, 0xff};
    for (const unsigned char b : kEmptyStoredLength)
        bytes[piece.size++] = b;
    return true;
}

bool PieceDeflater::deflateWithZlib(const char* data, std::size_t size, bool last, DeflatedPiece& out) {
    z_stream z{};
    if (deflateInit2(&z, m_level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    const std::size_t bound = deflateBound(&z, static_cast<uLong>(size)) + 16;
    out.data.reset(new (std::nothrow) char[bound]);
    bool ok = out.data != nullptr;
    if (ok) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        z.avail_in = static_cast<uInt>(size);
        z.next_out = reinterpret_cast<Bytef*>(out.data.get());
        z.avail_out = static_cast<uInt>(bound);
        const int status = ::deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
        ok = status == (last ? Z_STREAM_END : Z_OK) && z.avail_in == 0;
        out.size = bound - z.avail_out;
    }
    deflateEnd(&z);
    return ok;
}

uint32_t crc32Of(uint32_t crc, const char* data, std::size_t size) {
    return libdeflate_crc32(crc, data, size);
}

uint32_t crc32Joined(uint32_t crcA, uint32_t crcB, uint64_t lengthB) {
    return static_cast<uint32_t>(crc32_combine(crcA, crcB, static_cast<z_off_t>(lengthB)));
}

} // namespace zipengine
