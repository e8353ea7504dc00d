// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

struct libdeflate_compressor;

namespace zipengine {

/// Bytes of one piece of a deflate stream. The buffer has room for 8 bytes more than `size`, so the piece
/// can be ended where it stands (the writer appends a final empty block to a piece that turns out last).
struct DeflatedPiece {
    std::unique_ptr<char[]> data;
    std::size_t size = 0;
};

/// Deflates one file in pieces that can be made on several cores at once and joined in order into one
/// deflate stream, as parallel gzip tools do.
///
/// Each piece is compressed on its own by libdeflate (a third of zlib's time at the same level), with no
/// dictionary carried over from the piece before: at pieces of some MiB that costs a few bytes per piece.
/// libdeflate ends every stream with a final block; in every piece but the last that block's final bit is
/// cleared (zlib's inflate, stopping at each block, finds where the final block starts) and an empty
/// stored block brings the piece to a byte boundary, as a sync flush would. The next piece then follows
/// directly. Joined in order, with the last piece last, the pieces inflate to the file.
///
/// One object per thread: it keeps its compressor and its inflate state between pieces.
class PieceDeflater {
public:
    /// `level` 1 (fast) to 9 (small), as zip's levels.
    explicit PieceDeflater(int level);
    ~PieceDeflater();
    PieceDeflater(const PieceDeflater&) = delete;
    PieceDeflater& operator=(const PieceDeflater&) = delete;

    /// Deflates `size` bytes at `data` into `out`: the stream's end when `last`, otherwise a piece that
    /// the next one follows. False when memory runs out.
    bool deflate(const char* data, std::size_t size, bool last, DeflatedPiece& out);

private:
    bool endOnAByteBoundary(DeflatedPiece& piece);
    bool deflateWithZlib(const char* data, std::size_t size, bool last, DeflatedPiece& out);

    int m_level;
    libdeflate_compressor* m_compressor;
    struct Inflater;
    std::unique_ptr<Inflater> m_inflater;
};

/// The CRC-32 of `size` bytes at `data`, continuing `crc` (0 to start).
uint32_t crc32Of(uint32_t crc, const char* data, std::size_t size);

/// The CRC-32 of A followed by B, from the CRC of A, the CRC of B and the length of B.
uint32_t crc32Joined(uint32_t crcA, uint32_t crcB, uint64_t lengthB);

} // namespace zipengine
