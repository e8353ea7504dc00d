// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <cstdint>

namespace unzip {
class ArchiveReader;
}

namespace unzip {

/// What the layout check found wrong with an archive; `problem` is empty when nothing was.
struct LayoutProblem {
    QString problem;    ///< plain words, e.g. "the data of two entries overlap"
    int64_t first = -1; ///< index of an entry concerned, or -1
    int64_t second = -1;
};

/// Checks that every entry's bytes (local header, name, extra field and compressed data) lie apart from
/// every other entry's and before the central directory. Entries that share bytes are how "overlapping"
/// zip bombs reach ratios of millions to one; an archive that has them counts as damaged.
///
/// Reads the central directory (Zip64 included) and each local header of the archive through `reader`.
/// `expectedEntries` is the count libzip found; a different count here means the directory cannot be
/// read consistently, which is reported too.
///
/// Example: entries at offsets 0 (header 30 + name 5 + data 100 bytes, ending at 135) and 135 are fine;
/// a second entry whose header lies at offset 0 or 100 overlaps the first.
LayoutProblem checkLayout(ArchiveReader& reader, int64_t expectedEntries);

} // namespace unzip
