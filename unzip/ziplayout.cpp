// SPDX-License-Identifier: MIT
#include "unzip/ziplayout.h"

#include "unzip/archivereader.h"

#include <QByteArray>
#include <algorithm>
#include <vector>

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

struct Directory {
    uint64_t offset = 0;
    uint64_t size = 0;
    uint64_t entries = 0;
};

/// Finds the end record from the end of the file backwards, as a comment may hold its signature too: the
/// first one whose directory fits before it wins.
bool findDirectory(ArchiveReader& reader, Directory& dir) {
    const uint64_t fileSize = reader.size();
    const uint64_t tail = std::min<uint64_t>(fileSize, kEndSize + kMaxComment + kEnd64LocatorSize);
    QByteArray buf(static_cast<qsizetype>(tail), Qt::Uninitialized);
    if (!reader.readAt(fileSize - tail, buf.data(), tail))
        return false;
    const uint64_t base = fileSize - tail;
    for (qsizetype p = buf.size() - kEndSize; p >= 0; --p) {
        const char* e = buf.constData() + p;
        if (le32(e) != kEndSig)
            continue;
        Directory d{le32(e + 16), le32(e + 12), le16(e + 10)};
        const uint64_t endPos = base + static_cast<uint64_t>(p);
        uint64_t limit = endPos;
        if (p >= kEnd64LocatorSize && le32(e - kEnd64LocatorSize) == kEnd64LocatorSig) {
            const uint64_t end64Pos = le64(e - kEnd64LocatorSize + 8);
            char e64[kEnd64Size];
            if (end64Pos + kEnd64Size > endPos || !reader.readAt(end64Pos, e64, sizeof e64) || le32(e64) != kEnd64Sig)
                continue;
            d = Directory{le64(e64 + 48), le64(e64 + 40), le64(e64 + 32)};
            limit = end64Pos;
        }
        if (d.offset <= limit && d.size <= limit - d.offset) {
            dir = d;
            return true;
        }
    }
    return false;
}

struct Span {
    uint64_t begin;
    uint64_t end;
    int64_t index;
};

} // namespace

LayoutProblem checkLayout(ArchiveReader& reader, int64_t expectedEntries) {
    const QString unreadable = QStringLiteral("its directory cannot be read consistently");
    Directory dir;
    if (!findDirectory(reader, dir))
        return {unreadable};

    QByteArray central(static_cast<qsizetype>(dir.size), Qt::Uninitialized);
    if (!reader.readAt(dir.offset, central.data(), dir.size))
        return {unreadable};

    std::vector<Span> spans;
    spans.reserve(static_cast<size_t>(std::min<uint64_t>(dir.entries, dir.size / kCentralSize)));
    qsizetype pos = 0;
    for (int64_t i = 0; pos + kCentralSize <= central.size() && le32(central.constData() + pos) == kCentralSig; ++i) {
        const char* c = central.constData() + pos;
        uint64_t compSize = le32(c + 20);
        const uint32_t size32 = le32(c + 24);
        const uint16_t nameLen = le16(c + 28);
        const uint16_t extraLen = le16(c + 30);
        const uint16_t commentLen = le16(c + 32);
        uint64_t offset = le32(c + 42);
        if (pos + kCentralSize + nameLen + extraLen + commentLen > central.size())
            return {unreadable};
        // Zip64: the values that overflowed 32 bits follow in the 0x0001 extra field, in this order.
        const char* extra = c + kCentralSize + nameLen;
        for (int x = 0; x + 4 <= extraLen;) {
            const uint16_t id = le16(extra + x);
            const int len = std::min<int>(le16(extra + x + 2), extraLen - x - 4);
            if (id == 0x0001) {
                int v = x + 4;
                const int vEnd = v + len;
                if (size32 == 0xffffffff && v + 8 <= vEnd)
                    v += 8;
                if (compSize == 0xffffffff && v + 8 <= vEnd) {
                    compSize = le64(extra + v);
                    v += 8;
                }
                if (offset == 0xffffffff && v + 8 <= vEnd)
                    offset = le64(extra + v);
            }
            x += 4 + len;
        }

        uint64_t headerSize = kLocalSize + nameLen;
        char local[kLocalSize];
        if (reader.readAt(offset, local, sizeof local) && le32(local) == kLocalSig)
            headerSize = kLocalSize + le16(local + 26) + static_cast<uint64_t>(le16(local + 28));
        if (offset > dir.offset || headerSize + compSize > dir.offset - offset)
            return {QStringLiteral("the data of an entry runs into the archive's directory"), i};
        spans.push_back({offset, offset + headerSize + compSize, i});
        pos += kCentralSize + nameLen + extraLen + commentLen;
    }
    if (static_cast<int64_t>(spans.size()) != expectedEntries)
        return {unreadable};

    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
    for (size_t k = 1; k < spans.size(); ++k)
        if (spans[k].begin < spans[k - 1].end)
            return {QStringLiteral("the data of two entries overlap, a known way of building zip bombs"),
                    std::min(spans[k - 1].index, spans[k].index), std::max(spans[k - 1].index, spans[k].index)};
    return {};
}

} // namespace unzip
