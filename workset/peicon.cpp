// SPDX-License-Identifier: MIT
#include "workset/peicon.h"

#include <QByteArrayView>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <optional>

// The file is untrusted: every offset and size read from it is checked against the buffer before use, in 64-bit
// arithmetic so that no sum of 32-bit fields can wrap. Anything missing or inconsistent gives "no icon".

namespace peicon {
namespace {

constexpr quint32 ResourceTypeIcon = 3;
constexpr quint32 ResourceTypeGroupIcon = 14;
constexpr quint32 DirectoryFlag = 0x80000000u;

// An icon group larger than this is not one a program carries; the cap also keeps a group that names one large
// image thousands of times from making us build a huge file.
constexpr qint64 MaxIconFileSize = qint64{32} * 1024 * 1024;
// Programs carry a few dozen sections and icon groups of a few dozen images at most. Past these limits a file is
// not a program anyone runs, and reading it would only cost time: it gets no icon of its own.
constexpr quint64 MaxSections = 1024;
constexpr qsizetype MaxGroupImages = 256;
// Used only when a file cannot be mapped into memory and must be read instead.
constexpr qint64 MaxReadSize = qint64{256} * 1024 * 1024;

bool within(QByteArrayView bytes, quint64 offset, quint64 length) {
    const auto size = quint64(bytes.size());
    return offset <= size && length <= size - offset;
}

std::optional<quint16> u16(QByteArrayView bytes, quint64 offset) {
    if (!within(bytes, offset, 2))
        return {};
    return qFromLittleEndian<quint16>(bytes.data() + offset);
}

std::optional<quint32> u32(QByteArrayView bytes, quint64 offset) {
    if (!within(bytes, offset, 4))
        return {};
    return qFromLittleEndian<quint32>(bytes.data() + offset);
}

struct Section {
    quint64 address;    // RVA of the section's start
    quint64 mappedSize; // the part that is both loaded and backed by file data
    quint64 fileOffset;
};

/// The headers of a PE32 or PE32+ image that matter for its resources.
class PeImage {
public:
    static std::optional<PeImage> parse(QByteArrayView bytes);

    /// The `length` bytes at `rva`, when they lie wholly inside one section's file data and inside the buffer.
    std::optional<QByteArrayView> at(quint64 rva, quint64 length) const;

    quint64 resourceRva() const { return m_resourceRva; }

private:
    QByteArrayView m_bytes;
    QList<Section> m_sections;
    quint64 m_resourceRva = 0;
};

std::optional<PeImage> PeImage::parse(QByteArrayView bytes) {
    if (bytes.size() < 64 || bytes[0] != 'M' || bytes[1] != 'Z')
        return {};
    const quint64 pe = *u32(bytes, 0x3c);
    constexpr quint64 SignatureAndCoffSize = 4 + 20;
    if (!within(bytes, pe, SignatureAndCoffSize) || std::memcmp(bytes.data() + pe, "PE\0\0", 4) != 0)
        return {};
    const quint64 coff = pe + 4;
    const quint64 sectionCount = *u16(bytes, coff + 2);
    const quint64 optionalSize = *u16(bytes, coff + 16);
    const quint64 optional = coff + 20;

    // The two layouts differ, for what we read, only in where the data directories start.
    const std::optional<quint16> magic = u16(bytes, optional);
    quint64 countField = 0;
    quint64 directories = 0;
    if (magic == 0x10b) {
        countField = 92;
        directories = 96;
    } else if (magic == 0x20b) {
        countField = 108;
        directories = 112;
    } else {
        return {};
    }
    constexpr quint64 ResourceDirectory = 2;
    const quint64 resourceEntry = directories + ResourceDirectory * 8;
    if (optionalSize < resourceEntry + 8 || !within(bytes, optional, optionalSize))
        return {};
    if (*u32(bytes, optional + countField) <= ResourceDirectory)
        return {};
    PeImage image;
    image.m_bytes = bytes;
    image.m_resourceRva = *u32(bytes, optional + resourceEntry);
    if (image.m_resourceRva == 0 || *u32(bytes, optional + resourceEntry + 4) == 0)
        return {};

    constexpr quint64 SectionHeaderSize = 40;
    const quint64 table = optional + optionalSize;
    if (sectionCount > MaxSections || !within(bytes, table, sectionCount * SectionHeaderSize))
        return {};
    image.m_sections.reserve(qsizetype(sectionCount));
    for (quint64 i = 0; i < sectionCount; ++i) {
        const quint64 header = table + i * SectionHeaderSize;
        const quint64 virtualSize = *u32(bytes, header + 8);
        const quint64 rawSize = *u32(bytes, header + 16);
        // A virtual size of 0 means "as much as the file holds"; beyond the file data a section is zero-filled
        // memory, which resource data has no business pointing into.
        const quint64 mapped = virtualSize == 0 ? rawSize : std::min(virtualSize, rawSize);
        if (mapped > 0)
            image.m_sections.append({*u32(bytes, header + 12), mapped, *u32(bytes, header + 20)});
    }
    // Sorted once by address, so every look-up is a binary search. Sections that share addresses are not
    // something a loader accepts; such a file gets no icon rather than a guess.
    std::sort(image.m_sections.begin(), image.m_sections.end(),
              [](const Section& a, const Section& b) { return a.address < b.address; });
    for (qsizetype i = 1; i < image.m_sections.size(); ++i) {
        const Section& before = image.m_sections[i - 1];
        if (image.m_sections[i].address - before.address < before.mappedSize)
            return {};
    }
    return image;
}

std::optional<QByteArrayView> PeImage::at(quint64 rva, quint64 length) const {
    // The last section starting at or below `rva` is the only one that can hold it.
    auto next = std::upper_bound(m_sections.cbegin(), m_sections.cend(), rva,
                                 [](quint64 value, const Section& s) { return value < s.address; });
    if (next == m_sections.cbegin())
        return {};
    const Section& s = *(next - 1);
    const quint64 inside = rva - s.address;
    if (inside >= s.mappedSize || length > s.mappedSize - inside)
        return {};
    const quint64 offset = s.fileOffset + inside;
    if (!within(m_bytes, offset, length))
        return {};
    return m_bytes.sliced(qsizetype(offset), qsizetype(length));
}

/// The resource tree, read at its three fixed levels (type, name, language) and never deeper, so a directory
/// that points back at itself or at an ancestor ends the walk with an entry of the wrong kind, never a loop.
class Resources {
public:
    explicit Resources(const PeImage& image)
        : m_image(image) {}

    /// The entries of the directory at `offset` (from the start of the tree), 8 bytes each, in stored order:
    /// named entries first, then numbered ones. The counts are 16-bit and the whole list must be in the file.
    std::optional<QByteArrayView> entries(quint32 offset) const {
        const quint64 rva = m_image.resourceRva() + offset;
        const auto header = m_image.at(rva, 16);
        if (!header)
            return {};
        const quint64 count = quint64(*u16(*header, 12)) + *u16(*header, 14);
        if (count == 0)
            return QByteArrayView();
        return m_image.at(rva + 16, count * 8);
    }

    /// The directory that entry `index` of `entries` leads to.
    static std::optional<quint32> subdirectory(QByteArrayView entries, qsizetype index) {
        const quint32 target = *u32(entries, quint64(index) * 8 + 4);
        if ((target & DirectoryFlag) == 0)
            return {};
        return target & ~DirectoryFlag;
    }

    /// The subdirectory of the first entry numbered `id` in the directory at `offset`.
    std::optional<quint32> numbered(quint32 offset, quint32 id) const {
        const auto list = entries(offset);
        if (!list)
            return {};
        for (qsizetype i = 0; i < list->size() / 8; ++i) {
            if (*u32(*list, quint64(i) * 8) == id)
                return subdirectory(*list, i);
        }
        return {};
    }

    /// The data of the first language in the language directory at `offset`.
    std::optional<QByteArrayView> firstLanguage(quint32 offset) const {
        const auto list = entries(offset);
        if (!list || list->isEmpty())
            return {};
        const quint32 target = *u32(*list, 4);
        if (target & DirectoryFlag)
            return {};
        const auto dataEntry = m_image.at(m_image.resourceRva() + target, 16);
        if (!dataEntry)
            return {};
        const quint32 size = *u32(*dataEntry, 4);
        if (size == 0)
            return {};
        return m_image.at(*u32(*dataEntry, 0), size);
    }

private:
    const PeImage& m_image;
};

// The group resource is GRPICONDIR then a GRPICONDIRENTRY per image; the .ico file is ICONDIR, an ICONDIRENTRY per
// image, then the images. Entries of both start with the same 12 bytes (width, height, colour count, reserved,
// planes, bits per pixel, image size); the group's entry ends with the image's resource number, the file's with
// the image's offset in the file.
constexpr qsizetype DirHeaderSize = 6;
constexpr qsizetype GroupEntrySize = 14;
constexpr qsizetype FileEntrySize = 16;
constexpr qsizetype SharedEntrySize = 12;

/// The data of the first icon group as stored, in its first language: what Windows shows for icon number 0.
/// Checked to be an icon group (not a cursor group) whose entries all lie in its data.
std::optional<QByteArrayView> firstGroup(const Resources& tree) {
    const auto groupType = tree.numbered(0, ResourceTypeGroupIcon);
    const auto groups = groupType ? tree.entries(*groupType) : std::nullopt;
    if (!groups || groups->isEmpty())
        return {};
    const auto groupLanguages = Resources::subdirectory(*groups, 0);
    const auto group = groupLanguages ? tree.firstLanguage(*groupLanguages) : std::nullopt;
    if (!group || group->size() < DirHeaderSize)
        return {};
    const quint16 type = *u16(*group, 2);
    const qsizetype count = *u16(*group, 4);
    if (type != 1 || count == 0 || count > MaxGroupImages || group->size() < DirHeaderSize + count * GroupEntrySize)
        return {};
    return group;
}

/// The image data of every entry of `group`, in the group's order; nothing when one is missing or the .ico
/// file would grow past its cap.
std::optional<QList<QByteArrayView>> groupImages(const Resources& tree, QByteArrayView group) {
    const qsizetype count = *u16(group, 4);
    // Images are found by number through a table built once, so a group of many entries costs one pass over the
    // image directory, not one per entry.
    const auto iconType = tree.numbered(0, ResourceTypeIcon);
    const auto icons = iconType ? tree.entries(*iconType) : std::nullopt;
    if (!icons)
        return {};
    QHash<quint32, qsizetype> iconIndex;
    for (qsizetype i = icons->size() / 8 - 1; i >= 0; --i)
        iconIndex.insert(*u32(*icons, quint64(i) * 8), i); // backwards, so the first of equal numbers wins

    QList<QByteArrayView> images;
    images.reserve(count);
    qint64 total = DirHeaderSize + count * FileEntrySize;
    for (qsizetype i = 0; i < count; ++i) {
        const quint16 id = *u16(group, quint64(DirHeaderSize + i * GroupEntrySize + SharedEntrySize));
        const auto found = iconIndex.constFind(id);
        if (found == iconIndex.constEnd())
            return {};
        const auto languages = Resources::subdirectory(*icons, *found);
        const auto data = languages ? tree.firstLanguage(*languages) : std::nullopt;
        if (!data)
            return {};
        total += data->size();
        if (total > MaxIconFileSize)
            return {};
        images.append(*data);
    }
    return images;
}

/// The .ico file: the group's directory with each image's true size and its offset in the file, then the images.
QByteArray icoFile(QByteArrayView group, const QList<QByteArrayView>& images) {
    const qsizetype count = images.size();
    qint64 total = DirHeaderSize + count * FileEntrySize;
    for (QByteArrayView data : images)
        total += data.size();
    QByteArray ico;
    ico.reserve(total);
    auto append16 = [&ico](quint16 value) {
        char le[2];
        qToLittleEndian(value, le);
        ico.append(le, 2);
    };
    auto append32 = [&ico](quint32 value) {
        char le[4];
        qToLittleEndian(value, le);
        ico.append(le, 4);
    };
    append16(0);
    append16(1);
    append16(quint16(count));
    quint32 offset = quint32(DirHeaderSize + count * FileEntrySize);
    for (qsizetype i = 0; i < count; ++i) {
        // The size written is that of the image actually copied; a group's own figure may disagree with it.
        ico.append(group.sliced(DirHeaderSize + i * GroupEntrySize, 8));
        append32(quint32(images[i].size()));
        append32(offset);
        offset += quint32(images[i].size());
    }
    for (QByteArrayView data : images)
        ico.append(data);
    return ico;
}

QByteArray iconFromImage(QByteArrayView bytes) {
    const std::optional<PeImage> image = PeImage::parse(bytes);
    if (!image)
        return {};
    const Resources tree(*image);
    const auto group = firstGroup(tree);
    if (!group)
        return {};
    const auto images = groupImages(tree, *group);
    if (!images)
        return {};
    return icoFile(*group, *images);
}

} // namespace

QByteArray firstIcon(const QString& path) {
    // Only regular files: opening a pipe or a device could block or never end.
    if (!QFileInfo(path).isFile())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const qint64 size = file.size();
    if (size <= 0)
        return {};
    // Mapping reads only the pages the headers lead to, however large the program.
    if (uchar* mapped = file.map(0, size)) {
        QByteArray ico = iconFromImage(QByteArrayView(reinterpret_cast<const char*>(mapped), qsizetype(size)));
        file.unmap(mapped);
        return ico;
    }
    if (size > MaxReadSize)
        return {};
    return firstIconFromImage(file.readAll());
}

QByteArray firstIconFromImage(const QByteArray& image) {
    return iconFromImage(QByteArrayView(image));
}

} // namespace peicon
