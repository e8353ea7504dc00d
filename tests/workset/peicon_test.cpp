// SPDX-License-Identifier: MIT
#include "workset/peicon.h"

#include "support/testfiles.h"
#include "unzip/fuzzseeds.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

namespace {

// Writes a little-endian value at byte offset `at`. The caller must have sized `bytes` to hold it.
void put16(QByteArray& bytes, qint64 at, quint16 value) {
    qToLittleEndian(value, bytes.data() + at);
}

void put32(QByteArray& bytes, qint64 at, quint32 value) {
    qToLittleEndian(value, bytes.data() + at);
}

// Rounds up to a multiple of `to`: align(0x1234, 0x200) is 0x1400, and an already aligned value is
// unchanged.
qint64 align(qint64 value, qint64 to) {
    return (value + to - 1) / to * to;
}

// ---- Icon images and groups ----

/// An icon image as a DIB the way icon resources store it: header with doubled height (colour rows plus mask
/// rows), 32-bit pixels, then the AND mask.
QByteArray dibImage(qsizetype side, unsigned seed) {
    // A mask row holds one bit per pixel, padded to 32 bits, so both side 16 and side 32 give 4
    // bytes.
    const qsizetype maskRow = (side + 31) / 32 * 4;
    QByteArray header(40, '\0');
    put32(header, 0, 40);
    put32(header, 4, static_cast<quint32>(side));
    put32(header, 8, static_cast<quint32>(2 * side));
    put16(header, 12, 1);
    put16(header, 14, 32);
    // The image size field counts pixels plus mask. For side 16 that is 16 * 16 * 4 + 16 * 4 =
    // 1088, making the whole DIB 1128 bytes with the 40-byte header.
    put32(header, 20, static_cast<quint32>(side * side * 4 + side * maskRow));
    return header + testfiles::pattern(side * side * 4, seed) + QByteArray(side * maskRow, '\0');
}

/// PNG-framed bytes: signature and size header, then opaque content. The reader copies images, never decodes.
QByteArray pngImage(qsizetype side, unsigned seed) {
    // The length 16 is given explicitly because the literal holds NUL bytes, where the char*
    // constructor would stop.
    QByteArray head("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    QByteArray size(8, '\0');
    // Width and height follow big-endian after the 16 head bytes. The content is side * side
    // pattern bytes, so pngImage(32, ...) is 16 + 8 + 1024 = 1048 bytes.
    qToBigEndian(quint32(side), size.data());
    qToBigEndian(quint32(side), size.data() + 4);
    return head + size + testfiles::pattern(side * side, seed);
}

struct GroupImage {
    quint8 width;
    quint8 height;
    quint16 bits;
    quint16 id;
    QByteArray data;
    quint32 claimedSize = 0; // what the group says the image's size is; 0: the true size
};

// The three images differ in size, format or seed. Their ids pair each one with the RT_ICON
// resource of the same id in the cases.
GroupImage small16() {
    return {16, 16, 32, 1, dibImage(16, 1)};
}
GroupImage large32() {
    return {32, 32, 32, 2, pngImage(32, 2)};
}
GroupImage third32() {
    return {32, 32, 32, 3, dibImage(32, 3)};
}

/// GRPICONDIR with its GRPICONDIRENTRYs.
QByteArray groupData(const QList<GroupImage>& images) {
    // A group is a 6-byte header (type 1 at offset 2, count at 4) plus 14 bytes per entry. Each
    // entry holds width, height, planes 1, bits, size and the image's resource id; colour count
    // and reserved bytes stay 0.
    QByteArray group(6 + 14 * images.size(), '\0');
    put16(group, 2, 1);
    put16(group, 4, quint16(images.size()));
    for (qsizetype i = 0; i < images.size(); ++i) {
        const GroupImage& image = images[i];
        const qint64 at = 6 + 14 * i;
        group[at] = char(image.width);
        group[at + 1] = char(image.height);
        put16(group, at + 4, 1);
        put16(group, at + 6, image.bits);
        // A nonzero claimedSize replaces the real size, for a group that misstates it.
        put32(group, at + 8, image.claimedSize ? image.claimedSize : quint32(image.data.size()));
        put16(group, at + 12, image.id);
    }
    return group;
}

/// The .ico file a group should give: ICONDIR, ICONDIRENTRYs with each image's true size and offset, the images.
QByteArray expectedIco(const QList<GroupImage>& images) {
    // .ico entries are 16 bytes, not 14, because they hold a file offset where the group holds a
    // resource id. With two images, the first one starts at 6 + 32 = 38.
    QByteArray ico(6 + 16 * images.size(), '\0');
    put16(ico, 2, 1);
    put16(ico, 4, quint16(images.size()));
    quint32 offset = quint32(ico.size());
    for (qsizetype i = 0; i < images.size(); ++i) {
        const GroupImage& image = images[i];
        const qint64 at = 6 + 16 * i;
        ico[at] = char(image.width);
        ico[at + 1] = char(image.height);
        put16(ico, at + 4, 1);
        put16(ico, at + 6, image.bits);
        put32(ico, at + 8, quint32(image.data.size()));
        put32(ico, at + 12, offset);
        // Each image starts right after all earlier ones in group order, and its size is always
        // the true one, whatever the group claimed.
        offset += quint32(image.data.size());
    }
    for (const GroupImage& image : images)
        ico += image.data;
    return ico;
}

// ---- Resource section ----

constexpr quint32 RtIcon = 3;
constexpr quint32 RtGroupIcon = 14;
// With the high bit set, an entry's offset leads to a subdirectory rather than a data entry, and a
// name entry's id is a string offset rather than a number.
constexpr quint32 Subdirectory = 0x80000000u;

struct Resource {
    quint32 type;
    quint32 id; // used when name is empty
    QString name;
    quint16 language;
    QByteArray data;
};

/// A resource section and where its pieces went (offsets from its start; per resource in the order given).
struct ResourceSection {
    QByteArray bytes;
    std::map<quint32, qint64> typeEntry;     // a type's entry in the root directory
    std::map<quint32, qint64> typeDirectory; // a type's directory of names
    // Per item, in the order given: offsets of its name-level entry, language-level entry, data
    // entry and data.
    QList<qint64> nameEntry, languageEntry, dataEntry, data;
};

/// Lays out the three-level tree (type, name, language) as resource compilers do: all directories first, then
/// the data entries, the name strings and the data. Types and names keep the order given, except that named
/// entries precede numbered ones in each directory, as the format requires.
ResourceSection buildResources(const QList<Resource>& items, quint32 sectionRva) {
    // A Name gathers the items sharing a type and an id or name; its directory and string offsets
    // are filled in by the layout pass.
    struct Name {
        quint32 id;
        QString name;
        QList<qsizetype> items;
        qint64 directory = 0;
        qint64 string = 0;
    };
    struct Type {
        quint32 id;
        QList<Name> names;
        qint64 directory = 0;
    };
    QList<Type> types;
    // Types appear in the order first seen. Within a type, an item with a name matches by string
    // and one without matches by id, and items with the same type and name become languages of one
    // name.
    for (qsizetype i = 0; i < items.size(); ++i) {
        const Resource& r = items[i];
        auto type = std::find_if(types.begin(), types.end(), [&](const Type& t) { return t.id == r.type; });
        if (type == types.end())
            type = types.insert(types.end(), Type{r.type, {}});
        auto name = std::find_if(type->names.begin(), type->names.end(),
                                 [&](const Name& n) { return r.name.isEmpty() ? n.id == r.id : n.name == r.name; });
        if (name == type->names.end())
            name = type->names.insert(type->names.end(), Name{r.name.isEmpty() ? r.id : 0, r.name, {}});
        name->items.append(i);
    }
    for (Type& type : types)
        std::stable_partition(type.names.begin(), type.names.end(), [](const Name& n) { return !n.name.isEmpty(); });

    ResourceSection s;
    s.nameEntry.resize(items.size());
    s.languageEntry.resize(items.size());
    s.dataEntry.resize(items.size());
    s.data.resize(items.size());
    // Each directory is a 16-byte header plus 8 bytes per entry. For twoImageGroup the root takes
    // 32 bytes, the icon and group type directories sit at 32 and 64, the three name directories
    // at 88, 112 and 136, and the data entries at 160, 176 and 192. The data then follows at 208,
    // 1336 and 1376, for 2424 bytes in all.
    qint64 at = 16 + 8 * types.size();
    for (Type& type : types) {
        type.directory = at;
        at += 16 + 8 * type.names.size();
    }
    for (Type& type : types) {
        for (Name& name : type.names) {
            name.directory = at;
            at += 16 + 8 * name.items.size();
        }
    }
    for (qsizetype i = 0; i < items.size(); ++i) {
        s.dataEntry[i] = at;
        at += 16;
    }
    for (Type& type : types) {
        for (Name& name : type.names) {
            if (!name.name.isEmpty()) {
                name.string = at;
                // A name is a length-prefixed UTF-16 string: 2 bytes of count plus 2 per code
                // unit, 18 bytes for MAINICON.
                at += 2 + 2 * name.name.size();
            }
        }
    }
    for (qsizetype i = 0; i < items.size(); ++i) {
        // Each data block starts on an 8-byte boundary; the gaps stay zero.
        s.data[i] = at = align(at, 8);
        at += items[i].data.size();
    }

    QByteArray& b = s.bytes;
    b = QByteArray(at, '\0');
    // Every type is numbered, so only the numbered count at offset 14 is set; the named count at
    // 12 stays 0.
    put16(b, 14, quint16(types.size()));
    for (qsizetype t = 0; t < types.size(); ++t) {
        const Type& type = types[t];
        const qint64 entry = 16 + 8 * t;
        put32(b, entry, type.id);
        put32(b, entry + 4, Subdirectory | quint32(type.directory));
        s.typeEntry[type.id] = entry;
        s.typeDirectory[type.id] = type.directory;
        const auto named =
            std::count_if(type.names.begin(), type.names.end(), [](const Name& n) { return !n.name.isEmpty(); });
        put16(b, type.directory + 12, quint16(named));
        put16(b, type.directory + 14, quint16(type.names.size() - named));
        for (qsizetype n = 0; n < type.names.size(); ++n) {
            const Name& name = type.names[n];
            const qint64 nameEntry = type.directory + 16 + 8 * n;
            // A named entry's first word holds the high bit plus its string's offset; a numbered
            // entry holds its id.
            put32(b, nameEntry, name.name.isEmpty() ? name.id : Subdirectory | quint32(name.string));
            put32(b, nameEntry + 4, Subdirectory | quint32(name.directory));
            if (!name.name.isEmpty()) {
                put16(b, name.string, quint16(name.name.size()));
                for (qsizetype c = 0; c < name.name.size(); ++c)
                    put16(b, name.string + 2 + 2 * c, name.name[c].unicode());
            }
            put16(b, name.directory + 14, quint16(name.items.size()));
            for (qsizetype l = 0; l < name.items.size(); ++l) {
                const qsizetype i = name.items[l];
                const qint64 languageEntry = name.directory + 16 + 8 * l;
                put32(b, languageEntry, items[i].language);
                // Language entries point at data entries without the high bit, which makes them
                // leaves.
                put32(b, languageEntry + 4, quint32(s.dataEntry[i]));
                s.nameEntry[i] = nameEntry;
                s.languageEntry[i] = languageEntry;
            }
        }
    }
    for (qsizetype i = 0; i < items.size(); ++i) {
        // A data entry holds the data's RVA, which is the section RVA plus its offset, and its
        // size; the remaining fields stay zero.
        put32(b, s.dataEntry[i], sectionRva + quint32(s.data[i]));
        put32(b, s.dataEntry[i] + 4, quint32(items[i].data.size()));
        b.replace(s.data[i], items[i].data.size(), items[i].data);
    }
    return s;
}

// ---- Program image ----

constexpr quint32 ResourceRva = 0x3000;
constexpr qint64 ResourceFileOffset = 0x400; // differs from the RVA, so a reader must map through the sections

// Records where the headers landed, so each case can corrupt one field by offset.
struct Pe {
    QByteArray bytes;
    qint64 coff = 0, optional = 0, rvaCountField = 0, resourceDirectory = 0, sectionTable = 0;
    ResourceSection resources;
    // Turns an offset inside the resource section into a file offset: file(0) is 0x400, the root
    // directory.
    qint64 file(qint64 resourceOffset) const { return ResourceFileOffset + resourceOffset; }
};

/// A DOS stub, PE32 or PE32+ headers, a code section and a resource section holding `items`.
Pe buildPe(bool pe64, const QList<Resource>& items) {
    Pe pe;
    pe.resources = buildResources(items, ResourceRva);
    const qint64 resourceSize = pe.resources.bytes.size();

    QByteArray& b = pe.bytes;
    // The headers fill the first 0x400 bytes. The word at 0x3c points at the signature at 0x80,
    // and the COFF header follows at 0x84.
    b = QByteArray(ResourceFileOffset, '\0');
    b[0] = 'M';
    b[1] = 'Z';
    put32(b, 0x3c, 0x80);
    const QByteArray stub("This program cannot be run in DOS mode.\r\r\n$");
    b.replace(0x40, stub.size(), stub);
    b.replace(0x80, 4, QByteArray("PE\0\0", 4));
    pe.coff = 0x84;
    const quint16 optionalSize = pe64 ? 240 : 224;
    put16(b, pe.coff, pe64 ? 0x8664 : 0x14c);
    // The file has two sections. The optional header is 224 bytes for PE32 and 240 for PE32+.
    put16(b, pe.coff + 2, 2);
    put16(b, pe.coff + 16, optionalSize);
    put16(b, pe.coff + 18, 0x0102);
    pe.optional = pe.coff + 20;
    put16(b, pe.optional, pe64 ? 0x20b : 0x10b);
    put32(b, pe.optional + 32, 0x1000); // section alignment
    put32(b, pe.optional + 36, 0x200);  // file alignment
    // Image size: the end of the resource section rounded up to the 0x1000 section alignment.
    put32(b, pe.optional + 56, quint32(ResourceRva + align(resourceSize, 0x1000)));
    put32(b, pe.optional + 60, 0x200);
    put16(b, pe.optional + 68, 2); // GUI
    // This count field sits 16 bytes later in PE32+. The data directories follow it, 8 bytes each,
    // and the resource directory is the third one, 4 + 16 bytes past the count.
    pe.rvaCountField = pe.optional + (pe64 ? 108 : 92);
    put32(b, pe.rvaCountField, 16);
    pe.resourceDirectory = pe.rvaCountField + 4 + 16;
    put32(b, pe.resourceDirectory, ResourceRva);
    put32(b, pe.resourceDirectory + 4, quint32(resourceSize));

    // The section table starts where the COFF header's optional-header size says; withSections
    // moves the table by changing that size.
    pe.sectionTable = pe.optional + optionalSize;
    // Each section header is 40 bytes: name, then virtual size at 8, RVA at 12, raw size at 16,
    // raw offset at 20 and flags at 36.
    auto section = [&b](qint64 at, const char* name, quint32 virtualSize, quint32 rva, quint32 rawSize,
                        quint32 rawOffset, quint32 flags) {
        b.replace(at, static_cast<qsizetype>(qstrlen(name)), name);
        put32(b, at + 8, virtualSize);
        put32(b, at + 12, rva);
        put32(b, at + 16, rawSize);
        put32(b, at + 20, rawOffset);
        put32(b, at + 36, flags);
    };
    section(pe.sectionTable, ".text", 0x10, 0x1000, 0x200, 0x200, 0x60000020);
    // .rsrc maps RVA 0x3000 to file offset 0x400. A reader taking the RVA as a file offset would
    // read the wrong bytes.
    section(pe.sectionTable + 40, ".rsrc", quint32(resourceSize), ResourceRva, quint32(align(resourceSize, 0x200)),
            quint32(ResourceFileOffset), 0x40000040);
    // .text's raw data, 0x200 to 0x3ff, is filled with filler bytes.
    b.replace(0x200, 0x200, QByteArray(0x200, '\xc3'));
    b += pe.resources.bytes;
    // Pads the resource section up to the 0x200 file alignment.
    b += QByteArray(align(resourceSize, 0x200) - resourceSize, '\0');
    return pe;
}

/// Two images in one group: a 16 x 16 DIB and a 32 x 32 PNG. Icons come first in the root, as usual; the PNG is
/// the last thing in the file before the padding.
QList<Resource> twoImageGroup() {
    return {{RtIcon, 1, {}, 1033, small16().data},
            {RtGroupIcon, 1, {}, 1033, groupData({small16(), large32()})},
            {RtIcon, 2, {}, 1033, large32().data}};
}
// Indexes into twoImageGroup's items, used to look up each resource's offsets in ResourceSection.
constexpr qsizetype SmallImage = 0, Group = 1, LargeImage = 2;

Pe standardPe(bool pe64 = false) {
    return buildPe(pe64, twoImageGroup());
}

/// The same program with its section table moved behind everything else and filled up to `count` headers with
/// empty sections (no data), which a reader skips but must still count.
QByteArray withSections(int count) {
    Pe pe = standardPe();
    QByteArray& b = pe.bytes;
    // Copies the two real 40-byte headers to the end of the file, followed by count - 2 zeroed
    // headers. The optional-header size is then stretched so the table starts at the old end of
    // the file.
    const QByteArray real = b.mid(pe.sectionTable, 80);
    const qint64 table = b.size();
    b += real + QByteArray(qint64(count - 2) * 40, '\0');
    put16(b, pe.coff + 2, quint16(count));
    put16(b, pe.coff + 16, quint16(table - pe.optional));
    return b;
}

/// A group naming `repeats` times the same image.
QByteArray groupRepeating(const GroupImage& image, int repeats) {
    // The image is stored once under image.id, and the group names it `repeats` times.
    return buildPe(false, {{RtIcon, image.id, {}, 1033, image.data},
                           {RtGroupIcon, 1, {}, 1033, groupData(QList<GroupImage>(repeats, image))}})
        .bytes;
}

// ---- Cases ----

struct Case {
    const char* name;
    std::function<QByteArray()> file;
    std::function<QByteArray()> icon; // the expected .ico; empty when the file gives none
};

QByteArray noIcon() {
    return {};
}

// Builds standardPe, lets `change` corrupt it through the recorded offsets, and returns the bytes.
std::function<QByteArray()> changed(const std::function<void(Pe&)>& change) {
    return [change] {
        Pe pe = standardPe();
        change(pe);
        return pe.bytes;
    };
}

// Truncates standardPe's bytes to the length computed from its recorded offsets.
std::function<QByteArray()> cutAt(const std::function<qint64(const Pe&)>& length) {
    return [length] {
        const Pe pe = standardPe();
        return pe.bytes.left(length(pe));
    };
}

std::vector<Case> cases() {
    return {
        // Programs with an icon.
        {"Pe32", [] { return standardPe(false).bytes; },
         [] {
             return expectedIco({small16(), large32()});
         }},
        {"Pe32Plus", [] { return standardPe(true).bytes; },
         [] {
             return expectedIco({small16(), large32()});
         }},
        {"NamedGroupBeforeNumberedGroup",
         [] {
             QList<Resource> items = twoImageGroup();
             items.append({RtIcon, 3, {}, 1033, third32().data});
             // The expected icon is MAINICON's. It comes first in the group type's directory
             // because named entries precede numbered ones.
             items.append({RtGroupIcon, 0, QStringLiteral("MAINICON"), 1033, groupData({third32()})});
             return buildPe(true, items).bytes;
         },
         [] { return expectedIco({third32()}); }},
        {"FirstLanguageOfGroupAndImage",
         [] {
             GroupImage german = small16();
             german.data = dibImage(16, 7);
             // Group 1 and image 1 exist in languages 1031 and 1033, and 1031 comes first in each.
             // The expected icon takes the 1031 group and the 1031 variant of image 1, plus image
             // 2, which exists only in 1033.
             return buildPe(false, {{RtIcon, 1, {}, 1031, german.data},
                                    {RtIcon, 1, {}, 1033, small16().data},
                                    {RtIcon, 2, {}, 1033, large32().data},
                                    {RtIcon, 3, {}, 1033, third32().data},
                                    {RtGroupIcon, 1, {}, 1031, groupData({german, large32()})},
                                    {RtGroupIcon, 1, {}, 1033, groupData({third32()})}})
                 .bytes;
         },
         [] {
             GroupImage german = small16();
             german.data = dibImage(16, 7);
             return expectedIco({german, large32()});
         }},
        {"GroupMisstatesImageSize",
         [] {
             GroupImage misstated = large32();
             // The group claims 999 bytes; the expected .ico still carries the true size.
             misstated.claimedSize = 999;
             return buildPe(false,
                            {{RtIcon, 2, {}, 1033, large32().data}, {RtGroupIcon, 1, {}, 1033, groupData({misstated})}})
                 .bytes;
         },
         [] { return expectedIco({large32()}); }},

        // Resources missing or inconsistent.
        {"NoResourceDirectory", changed([](Pe& pe) {
             // Zeroes the resource data directory's RVA and size.
             put32(pe.bytes, pe.resourceDirectory, 0);
             put32(pe.bytes, pe.resourceDirectory + 4, 0);
         }),
         noIcon},
        {"ImagesWithoutGroup",
         [] {
             return buildPe(false, {{RtIcon, 1, {}, 1033, small16().data}}).bytes;
         },
         noIcon},
        {"GroupNamesMissingImage",
         [] {
             GroupImage missing = large32();
             // The second image names id 99, which has no RT_ICON, and the whole group must yield
             // nothing, not a one-image icon.
             missing.id = 99;
             return buildPe(false, {{RtIcon, 1, {}, 1033, small16().data},
                                    {RtIcon, 2, {}, 1033, large32().data},
                                    {RtGroupIcon, 1, {}, 1033, groupData({small16(), missing})}})
                 .bytes;
         },
         noIcon},
        {"EmptyGroup",
         [] {
             return buildPe(false, {{RtGroupIcon, 1, {}, 1033, groupData({})}}).bytes;
         },
         noIcon},
        {"GroupCountBeyondItsData", changed([](Pe& pe) { put16(pe.bytes, pe.file(pe.resources.data[Group]) + 4, 3); }),
         noIcon},
        {"GroupOfCursorKind", changed([](Pe& pe) { put16(pe.bytes, pe.file(pe.resources.data[Group]) + 2, 2); }),
         noIcon},
        {"GroupTypeIsDataNotDirectory", changed([](Pe& pe) {
             // Clears the high bit of the group type's root entry, so it leads to a data entry
             // where a directory stands.
             const qint64 target = pe.file(pe.resources.typeEntry[RtGroupIcon]) + 4;
             put32(pe.bytes, target, quint32(pe.resources.typeDirectory[RtGroupIcon]));
         }),
         noIcon},
        {"LanguageLevelIsDirectory", changed([](Pe& pe) {
             // Makes the group's language entry lead to a directory, the icon type's, instead of a
             // data entry.
             put32(pe.bytes, pe.file(pe.resources.languageEntry[Group]) + 4,
                   Subdirectory | quint32(pe.resources.typeDirectory[RtIcon]));
         }),
         noIcon},
        {"RootPointsToItself",
         changed([](Pe& pe) { put32(pe.bytes, pe.file(pe.resources.typeEntry[RtGroupIcon]) + 4, Subdirectory); }),
         noIcon},
        {"NameLevelPointsToItsOwnDirectory", changed([](Pe& pe) {
             // The group's name entry leads back to its own type's directory.
             put32(pe.bytes, pe.file(pe.resources.nameEntry[Group]) + 4,
                   Subdirectory | quint32(pe.resources.typeDirectory[RtGroupIcon]));
         }),
         noIcon},
        {"RootEntryCountBeyondSection", changed([](Pe& pe) { put16(pe.bytes, pe.file(0) + 14, 0xffff); }), noIcon},
        {"ImageDataPastEnd",
         changed([](Pe& pe) { put32(pe.bytes, pe.file(pe.resources.dataEntry[LargeImage]), ResourceRva + 0x100000); }),
         noIcon},
        {"ImageSizeWrapsAround",
         changed([](Pe& pe) { put32(pe.bytes, pe.file(pe.resources.dataEntry[LargeImage]) + 4, 0xffffffff); }), noIcon},
        {"ImageAddressWrapsAround", changed([](Pe& pe) {
             // 0xfffffff0 + 0x20 wraps around to 0x10 in 32 bits.
             put32(pe.bytes, pe.file(pe.resources.dataEntry[SmallImage]), 0xfffffff0);
             put32(pe.bytes, pe.file(pe.resources.dataEntry[SmallImage]) + 4, 0x20);
         }),
         noIcon},
        {"SectionDataPastEnd", changed([](Pe& pe) { put32(pe.bytes, pe.sectionTable + 40 + 20, 0x7ffffff0); }), noIcon},
        {"ImageRunsPastSectionFileData", changed([](Pe& pe) {
             // The file still holds the bytes, but the section's file data ends inside the image.
             put32(pe.bytes, pe.sectionTable + 40 + 16, quint32(pe.resources.data[LargeImage] + 8));
         }),
         noIcon},
        {"SectionCountBeyondFile", changed([](Pe& pe) { put16(pe.bytes, pe.coff + 2, 0xffff); }), noIcon},
        {"PeOffsetPastEnd", changed([](Pe& pe) { put32(pe.bytes, 0x3c, 0xfffffff0); }), noIcon},
        {"OptionalHeaderTooShortForResources",
         changed([](Pe& pe) { put16(pe.bytes, pe.coff + 16, quint16(pe.resourceDirectory - pe.optional + 4)); }),
         noIcon},
        {"TooFewDataDirectories", changed([](Pe& pe) { put32(pe.bytes, pe.rvaCountField, 2); }), noIcon},
        {"UnknownOptionalHeaderMagic", changed([](Pe& pe) { put16(pe.bytes, pe.optional, 0x107); }), noIcon},
        {"WrongPeSignature", changed([](Pe& pe) { pe.bytes[0x83] = 1; }), noIcon},
        {"GroupRepeatsImagePastSizeCap",
         [] {
             // 40000 copies of the 1048-byte PNG, with 16 bytes of directory each, come to about
             // 42 MB.
             QList<GroupImage> repeated(40000, large32()); // about 40 MB of .ico
             return buildPe(false,
                            {{RtIcon, 2, {}, 1033, large32().data}, {RtGroupIcon, 1, {}, 1033, groupData(repeated)}})
                 .bytes;
         },
         noIcon},

        {"GroupOfLargeImagesPastSizeCap",
         [] {
             // Each image is 16 + 8 + 450 * 450 = 202524 bytes; 200 of them come to about 40.5 MB.
             return groupRepeating({32, 32, 32, 2, pngImage(450, 2)}, 200); // about 40 MB of .ico
         },
         noIcon},

        // Limits past which a file is not taken for a program: many sections, many images in a group.
        {"SectionsUpToTheCap", [] { return withSections(1024); },
         [] {
             return expectedIco({small16(), large32()});
         }},
        {"SectionsPastTheCap", [] { return withSections(1025); }, noIcon},
        {"GroupOfImagesUpToTheCap", [] { return groupRepeating(small16(), 256); },
         [] { return expectedIco(QList<GroupImage>(256, small16())); }},
        {"GroupOfImagesPastTheCap", [] { return groupRepeating(small16(), 257); }, noIcon},

        // Truncated files.
        {"CutInDosHeader", cutAt([](const Pe&) { return 0x3e; }), noIcon},
        {"CutBeforePeSignatureEnds", cutAt([](const Pe&) { return 0x82; }), noIcon},
        {"CutInCoffHeader", cutAt([](const Pe& pe) { return pe.coff + 10; }), noIcon},
        {"CutInOptionalHeader", cutAt([](const Pe& pe) { return pe.optional + 50; }), noIcon},
        {"CutInSectionTable", cutAt([](const Pe& pe) { return pe.sectionTable + 60; }), noIcon},
        {"CutInResourceDirectory", cutAt([](const Pe& pe) { return pe.file(20); }), noIcon},
        {"CutInGroupData", cutAt([](const Pe& pe) { return pe.file(pe.resources.data[Group]) + 10; }), noIcon},
        {"CutOneByteShortOfLastImage",
         cutAt([](const Pe& pe) { return pe.file(pe.resources.data[LargeImage]) + large32().data.size() - 1; }),
         noIcon},

        // Not programs at all.
        {"EmptyFile", [] { return QByteArray(); }, noIcon},
        {"TextFile", [] { return QByteArray("Meeting notes\r\nMZ is not at the start here.\r\n").repeated(20); },
         noIcon},
        {"MzOnly", [] { return QByteArray("MZ"); }, noIcon},
        {"DosHeaderWithoutPe", [] { return QByteArray("MZ") + QByteArray(126, '\0'); }, noIcon},
    };
}

class FirstIcon : public ::testing::TestWithParam<Case> {};

TEST_P(FirstIcon, AssemblesTheFirstGroupOrNothing) {
    const QByteArray file = GetParam().file();
    // Each case's bytes are also handed to fuzzseeds::keepBytes. Sizes are compared first so a
    // mismatch shows its lengths.
    fuzzseeds::keepBytes(QStringLiteral("exe"), file);
    const QByteArray expected = GetParam().icon();
    const QByteArray ico = peicon::firstIconFromImage(file);
    EXPECT_EQ(ico.size(), expected.size());
    EXPECT_TRUE(ico == expected);
}

INSTANTIATE_TEST_SUITE_P(Images, FirstIcon, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& row) { return std::string(row.param.name); });

TEST(FirstIconLayout, ImagesFollowTheDirectoryAtTheOffsetsItGives) {
    const QByteArray ico = peicon::firstIconFromImage(standardPe().bytes);
    // Needs at least the 6-byte header and two 16-byte entries.
    ASSERT_GE(ico.size(), 6 + 2 * 16);
    EXPECT_EQ(qFromLittleEndian<quint16>(ico.constData() + 2), 1); // an icon, not a cursor
    EXPECT_EQ(qFromLittleEndian<quint16>(ico.constData() + 4), 2);
    const QByteArray images[] = {small16().data, large32().data};
    // The first image must start right after the directory, at 38, and each later one right after
    // the one before it.
    quint32 expectedOffset = 6 + 2 * 16;
    for (qsizetype i = 0; i < 2; ++i) {
        const char* entry = ico.constData() + 6 + 16 * i;
        const quint32 size = qFromLittleEndian<quint32>(entry + 8);
        const quint32 offset = qFromLittleEndian<quint32>(entry + 12);
        EXPECT_EQ(size, quint32(images[i].size())) << i;
        EXPECT_EQ(offset, expectedOffset) << i;
        EXPECT_TRUE(ico.mid(offset, size) == images[i]) << i;
        expectedOffset += size;
    }
    EXPECT_EQ(ico.size(), qsizetype(expectedOffset));
}

TEST(FirstIconFile, ReadsAsFromMemoryAndRefusesWhatIsNotAFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray program = standardPe(true).bytes;
    // The file name has a non-ASCII character, and reading by path must give the same icon as
    // reading from memory.
    const QString path = dir.filePath(QStringLiteral("Prögram.exe"));
    testfiles::write(path, program);
    const QByteArray fromFile = peicon::firstIcon(path);
    EXPECT_FALSE(fromFile.isEmpty());
    EXPECT_TRUE(fromFile == peicon::firstIconFromImage(program));

    // An empty file, a missing path and a folder must each give an empty result.
    testfiles::write(dir.filePath(QStringLiteral("empty.exe")));
    EXPECT_TRUE(peicon::firstIcon(dir.filePath(QStringLiteral("empty.exe"))).isEmpty());
    EXPECT_TRUE(peicon::firstIcon(dir.filePath(QStringLiteral("missing.exe"))).isEmpty());
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.exe")));
    EXPECT_TRUE(peicon::firstIcon(dir.filePath(QStringLiteral("folder.exe"))).isEmpty());
}

} // namespace
