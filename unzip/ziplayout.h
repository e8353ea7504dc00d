// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

namespace unzip {
class ArchiveReader;
}

namespace unzip {

/// One entry as the archive's central directory records it. Offsets count from the start of the zip part.
struct CentralEntry {
    QByteArray name; ///< the name's bytes as stored
    uint64_t headerOffset = 0;
    uint64_t dataOffset = 0; ///< first byte of the compressed data, behind the local header
    uint64_t compressedSize = 0;
    uint64_t size = 0;
    uint32_t crc = 0;
    uint16_t method = 0;
    uint16_t flags = 0;      ///< general purpose bits
    uint8_t aesStrength = 0; ///< WinZip AES: 1, 2, 3 for 128, 192, 256-bit keys; 0 for other entries
};

/// Where the zip part of a file starts, and what the layout check found in it.
struct Layout {
    QString problem;    ///< plain words, e.g. "the data of two entries overlap"; empty when sound
    int64_t first = -1; ///< index of an entry concerned, or -1
    int64_t second = -1;
    uint64_t start = 0; ///< bytes in front of the zip part: a self-extractor's program, a script, padding
    std::vector<CentralEntry> entries;

    bool sound() const { return problem.isEmpty(); }
};

/// Reads the layout of the file `reader` reads (from the file's own start, whatever window is set):
/// - the zip part is found from the last end record whose directory lies where the record says, counted
///   either from the start of the file or from where the directory really ends (the record's position minus
///   the directory's size and offset), which is how archives with data in front (self-extractors, scripts
///   with an archive appended, padding) are read; Zip64 end records are followed;
/// - exactly one directory may be meant: another end record whose directory can be read as well (a decoy
///   appended behind an archive, or behind an overlapping one) makes the archive damaged, since which one a
///   reader takes would be its own guess;
/// - every entry's bytes (local header, name, extra field and compressed data) lie apart from every other
///   entry's and before the directory. Entries that share bytes are how "overlapping" zip bombs reach
///   ratios of millions to one; an archive that has them counts as damaged.
///
/// Example: entries at offsets 0 (header 30 + name 5 + data 100 bytes, ending at 135) and 135 are fine;
/// a second entry whose header lies at offset 0 or 100 overlaps the first.
Layout readLayout(ArchiveReader& reader);

} // namespace unzip
