// SPDX-License-Identifier: MIT
#include "unzip/ziplayout.h"

#include "unzip/archivereader.h"

#include <QByteArray>
#include <algorithm>
#include <optional>

namespace unzip {

namespace {

constexpr uint32_t kLocalSig = 0x04034b50;
constexpr uint32_t kCentralSig = 0x02014b50;
constexpr uint32_t kEndSig = 0x06054b50;
constexpr uint32_t kEnd64Sig = 0x06064b50;
constexpr uint32_t kEnd64LocatorSig = 0x07064b50;
constexpr int kEndSize = 22;
constexpr int kEnd64LocatorSize = 20;
constexpr int kEnd64Size = 56;
constexpr int kCentralSize = 46;
constexpr int kLocalSize = 30;
constexpr int kMaxComment = 0xffff;

uint16_t le16(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return static_cast<uint16_t>(u[0] | u[1] << 8);
}

uint32_t le32(const char* p) {
    return le16(p) | static_cast<uint32_t>(le16(p + 2)) << 16;
}

uint64_t le64(const char* p) {
    return le32(p) | static_cast<uint64_t>(le32(p + 4)) << 32;
}

/// A directory an end record points at. Positions are the file's own.
struct Directory {
    uint64_t record = 0; ///< the end record's position
    uint64_t start = 0;  ///< where the zip part starts
    uint64_t offset = 0; ///< of the directory, from `start`
    uint64_t size = 0;
    uint64_t entries = 0;
};

bool signatureAt(ArchiveReader& reader, uint64_t at, uint32_t signature) {
    char sig[4];
    return reader.readAt(at, sig, sizeof sig) && le32(sig) == signature;
}

/// How an end record's offsets are counted: from the start of the file, as libzip and most readers count
/// them, or from where the directory really ends, as self-extractors made by appending need.
enum class Counting { FromFileStart, FromDirectoryEnd };

/// The directory the end record at `record` points at, when it can be read there: it ends before the record
/// and starts with a central header (or is empty).
std::optional<Directory> directoryOf(ArchiveReader& reader, uint64_t record, Counting counting) {
    char bytes[kEnd64LocatorSize + kEndSize];
    const uint64_t before = std::min<uint64_t>(record, kEnd64LocatorSize);
    if (!reader.readAt(record - before, bytes + kEnd64LocatorSize - before, before + kEndSize))
        return std::nullopt;
    const char* e = bytes + kEnd64LocatorSize;
    Directory d{record, 0, le32(e + 16), le32(e + 12), le16(e + 10)};
    uint64_t directoryEnd = record;
    if (before == kEnd64LocatorSize && le32(e - kEnd64LocatorSize) == kEnd64LocatorSig) {
        const uint64_t stated = le64(e - kEnd64LocatorSize + 8);
        const uint64_t locator = record - kEnd64LocatorSize;
        if (locator < kEnd64Size)
            return std::nullopt;
        const uint64_t at = counting == Counting::FromFileStart ? stated : locator - kEnd64Size;
        char e64[kEnd64Size];
        if (at + kEnd64Size > locator || !reader.readAt(at, e64, sizeof e64) || le32(e64) != kEnd64Sig)
            return std::nullopt;
        d.entries = le64(e64 + 32);
        d.size = le64(e64 + 40);
        d.offset = le64(e64 + 48);
        directoryEnd = at;
        if (counting == Counting::FromDirectoryEnd) {
            if (at < stated)
                return std::nullopt;
            d.start = at - stated;
        }
    }
    if (counting == Counting::FromDirectoryEnd) {
        if (d.size > directoryEnd || d.offset > directoryEnd - d.size)
            return std::nullopt;
        const uint64_t start = directoryEnd - d.size - d.offset;
        if (d.start != 0 && d.start != start)
            return std::nullopt; // the Zip64 record and the directory disagree about where the part starts
        d.start = start;
    }
    if (d.offset > directoryEnd - d.start || d.size > directoryEnd - d.start - d.offset)
        return std::nullopt;
    if (d.entries == 0)
        return d;
    if (!signatureAt(reader, d.start + d.offset, kCentralSig))
        return std::nullopt;
    return d;
}

struct Span {
    uint64_t begin;
    uint64_t end;
    int64_t index;
};

const QString& unreadable() {
    static const QString text = QStringLiteral("its directory cannot be read consistently");
    return text;
}

/// Reads the directory's entries and each local header; the spans of their bytes go to `spans`.
bool readEntries(ArchiveReader& reader, const Directory& dir, Layout& layout, std::vector<Span>& spans) {
    QByteArray central(static_cast<qsizetype>(dir.size), Qt::Uninitialized);
    if (!reader.readAt(dir.start + dir.offset, central.data(), dir.size)) {
        layout.problem = unreadable();
        return false;
    }
    layout.entries.reserve(static_cast<size_t>(std::min<uint64_t>(dir.entries, dir.size / kCentralSize)));
    qsizetype pos = 0;
    for (int64_t i = 0; pos + kCentralSize <= central.size() && le32(central.constData() + pos) == kCentralSig; ++i) {
        const char* c = central.constData() + pos;
        CentralEntry entry;
        entry.flags = le16(c + 8);
        entry.method = le16(c + 10);
        entry.crc = le32(c + 16);
        entry.compressedSize = le32(c + 20);
        entry.size = le32(c + 24);
        const uint16_t nameLen = le16(c + 28);
        const uint16_t extraLen = le16(c + 30);
        const uint16_t commentLen = le16(c + 32);
        entry.headerOffset = le32(c + 42);
        if (pos + kCentralSize + nameLen + extraLen + commentLen > central.size()) {
            layout.problem = unreadable();
            return false;
        }
        entry.name = QByteArray(c + kCentralSize, nameLen);
        // Zip64: the values that overflowed 32 bits follow in the 0x0001 extra field, in this order.
        const char* extra = c + kCentralSize + nameLen;
        for (int x = 0; x + 4 <= extraLen;) {
            const uint16_t id = le16(extra + x);
            const int len = std::min<int>(le16(extra + x + 2), extraLen - x - 4);
            if (id == 0x0001) {
                int v = x + 4;
                const int vEnd = v + len;
                if (entry.size == 0xffffffff && v + 8 <= vEnd) {
                    entry.size = le64(extra + v);
                    v += 8;
                }
                if (entry.compressedSize == 0xffffffff && v + 8 <= vEnd) {
                    entry.compressedSize = le64(extra + v);
                    v += 8;
                }
                if (entry.headerOffset == 0xffffffff && v + 8 <= vEnd)
                    entry.headerOffset = le64(extra + v);
            } else if (id == 0x9901 && len >= 7) {
                entry.aesStrength = static_cast<uint8_t>(extra[x + 4 + 4]);
            }
            x += 4 + len;
        }

        uint64_t headerSize = kLocalSize + nameLen;
        char local[kLocalSize];
        if (entry.headerOffset <= dir.offset && reader.readApart(dir.start + entry.headerOffset, local, sizeof local) &&
            le32(local) == kLocalSig) {
            headerSize = kLocalSize + le16(local + 26) + static_cast<uint64_t>(le16(local + 28));
            entry.dataOffset = entry.headerOffset + headerSize;
        }
        if (entry.headerOffset > dir.offset || entry.compressedSize > dir.offset - entry.headerOffset ||
            headerSize > dir.offset - entry.headerOffset - entry.compressedSize) {
            layout.problem = QStringLiteral("the data of an entry runs into the archive's directory");
            layout.first = i;
            return false;
        }
        spans.push_back({entry.headerOffset, entry.headerOffset + headerSize + entry.compressedSize, i});
        layout.entries.push_back(std::move(entry));
        pos += kCentralSize + nameLen + extraLen + commentLen;
    }
    return true;
}

} // namespace

Layout readLayout(ArchiveReader& reader) {
    Layout layout;
    const uint64_t fileSize = reader.size();
    const uint64_t tail = std::min<uint64_t>(fileSize, kEndSize + kMaxComment + kEnd64LocatorSize);
    QByteArray buf(static_cast<qsizetype>(tail), Qt::Uninitialized);
    if (!reader.readAt(fileSize - tail, buf.data(), tail)) {
        layout.problem = unreadable();
        return layout;
    }
    const uint64_t base = fileSize - tail;
    std::vector<qsizetype> records; // end record signatures, from the end backwards; a comment may hold one too
    for (qsizetype p = buf.size() - kEndSize; p >= 0; --p)
        if (le32(buf.constData() + p) == kEndSig)
            records.push_back(p);

    std::optional<Directory> chosen;
    size_t chosenAt = 0;
    for (size_t k = 0; k < records.size() && !chosen; ++k) {
        const uint64_t at = base + static_cast<uint64_t>(records[k]);
        chosen = directoryOf(reader, at, Counting::FromFileStart);
        if (!chosen)
            chosen = directoryOf(reader, at, Counting::FromDirectoryEnd);
        chosenAt = k;
    }
    if (!chosen) {
        layout.problem = unreadable();
        return layout;
    }
    // Any other record whose directory a reader could take, counting from the file's start or from the
    // chosen part's start, leaves it open which archive is meant. (A zip stored inside the archive has its
    // own end record, but its directory counts from its own start, and is not mistaken for this one.)
    for (size_t k = chosenAt + 1; k < records.size(); ++k) {
        const uint64_t at = base + static_cast<uint64_t>(records[k]);
        const std::optional<Directory> other = directoryOf(reader, at, Counting::FromFileStart);
        const std::optional<Directory> appended = directoryOf(reader, at, Counting::FromDirectoryEnd);
        if (other || (appended && appended->start == chosen->start)) {
            layout.problem = QStringLiteral("it holds more than one directory, and which one is meant is not clear");
            return layout;
        }
    }
    layout.start = chosen->start;

    std::vector<Span> spans;
    if (!readEntries(reader, *chosen, layout, spans))
        return layout;
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
    for (size_t k = 1; k < spans.size(); ++k)
        if (spans[k].begin < spans[k - 1].end) {
            layout.problem = QStringLiteral("the data of two entries overlap, a known way of building zip bombs");
            layout.first = std::min(spans[k - 1].index, spans[k].index);
            layout.second = std::max(spans[k - 1].index, spans[k].index);
            return layout;
        }
    return layout;
}

} // namespace unzip
