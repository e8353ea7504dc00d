// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <cstdint>
#include <functional>
#include <memory>

struct libdeflate_decompressor;

namespace unzip {

/// CRC-32 as zip archives use it, continued from `crc` (0 to start).
uint32_t crc32(uint32_t crc, const char* data, size_t size);

enum class InflateResult { Ok, Damaged, TooShort, TooLong };

/// Decompresses raw deflate data into exactly `outSize` bytes, the size the archive declares, in one call.
/// Data that would make more is TooLong: a buffer of the declared size is also the bound a zip bomb meets.
InflateResult inflateWhole(libdeflate_decompressor* decompressor, const char* in, size_t inSize, char* out,
                           size_t outSize);

/// A buffer kept from one entry to the next, so that its pages are touched once, not once per entry.
class ScratchBuffer {
public:
    /// At least `size` bytes, their content undefined.
    char* get(size_t size) {
        if (size > m_capacity) {
            m_data.reset();
            m_data.reset(new char[size]);
            m_capacity = size;
        }
        return m_data.get();
    }

private:
    std::unique_ptr<char[]> m_data;
    size_t m_capacity = 0;
};

/// A libdeflate decompressor, owned.
using Decompressor = std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)>;
Decompressor makeDecompressor();

/// Inflates raw deflate data block by block, for entries too large to hold whole. Compressed bytes come from
/// `source`, which fills up to `max` bytes and returns how many (0 at the end, -1 on an error of its own).
class InflateStream {
public:
    using Source = std::function<int64_t(char* into, uint64_t max)>;
    explicit InflateStream(Source source);
    ~InflateStream();
    InflateStream(const InflateStream&) = delete;
    InflateStream& operator=(const InflateStream&) = delete;

    /// Up to `max` uncompressed bytes into `into`; 0 once the stream has ended; -1 when the compressed data
    /// is damaged or cut short (`sourceFailed` tells whether the source itself failed).
    int64_t read(char* into, uint64_t max);
    bool sourceFailed() const { return m_sourceFailed; }

private:
    struct State;
    std::unique_ptr<State> m_state;
    Source m_source;
    QByteArray m_in;
    bool m_ended = false;
    bool m_sourceFailed = false;
};

} // namespace unzip
