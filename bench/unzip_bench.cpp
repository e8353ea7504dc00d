// SPDX-License-Identifier: MIT
// Benchmark driver for extraction and the icon reader; it drives no window.
//   unzip-bench extract ARCHIVE FOLDER   extracts with the program's layer, as RunUnzip does
//   unzip-bench icon                     the icon reader on crafted programs at its limits
#include "base/localzone.h"
#include "unzip/wizunzip.h"
#include "workset/peicon.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QtEndian>
#include <cstdio>

namespace {

int extract(const char* archive, const char* folder) {
    // The archive and folder fields hold main's own argument strings, which outlive the call.
    DCL dcl;
    dcl.fQuiet = 2;
    dcl.ndflag = 1;
    dcl.noflag = 1;
    dcl.lpszZipFN = archive;
    dcl.lpszExtractDir = folder;
    USERFUNCTIONS uf;
    // Both name lists go in with a count of 0 and an array holding only nullptr.
    char* none[1] = {nullptr};
    unzip::ExtractResult result;
    const int code = Wiz_SingleEntryUnzip(0, none, 0, none, &dcl, &uf, &result);
    // The engine's code is returned as the exit status; only a failing run builds the report, from
    // what the call wrote into result.
    if (code != PK_OK)
        std::fprintf(
            stderr, "%s\n",
            qPrintable(unzip::failureReport(QString::fromLocal8Bit(archive), QString::fromLocal8Bit(folder), result)));
    return code;
}

/// A program with `sections` sections (the resource section last), a root with an icon type of `icons`
/// images and a group naming `group` of them: the shapes that once cost the icon reader seconds.
QByteArray craftedProgram(qsizetype sections, qsizetype icons, qsizetype group) {
    const auto put16 = [](QByteArray& b, qsizetype at, quint16 v) { qToLittleEndian(v, b.data() + at); };
    const auto put32 = [](QByteArray& b, qsizetype at, quint32 v) { qToLittleEndian(v, b.data() + at); };
    // 0x178 is 0x98 plus the 224 written at 0x94, so the 40-byte section headers follow the block
    // that starts at 0x98.
    const qsizetype table = 0x178;
    // The resource area starts at the next 0x1000 boundary past the section table: with 4
    // sections, 0x178 + 160 = 536 rounds up to 0x1000; with 1024 sections, 41336 rounds up to
    // 45056.
    const qsizetype rsrc = (table + 40 * sections + 0xfff) / 0x1000 * 0x1000;
    const quint32 rva = 0x20000000; // above every other section, however many
    const QByteArray image = QByteArray(40, '\x01') + QByteArray(1024, '\x7f');
    // Resource tree: root (2 types) -> icon names (icons) / group name (1) -> one language each -> data.
    const qsizetype iconDir = 16 + 2 * 8, groupDir = iconDir + 16 + 8 * icons, langs = groupDir + 16 + 8;
    // Offsets inside the resource area: a 16-byte header per directory plus 8 bytes per entry, 24
    // bytes per one-entry language directory, and 16 per data entry. With 8 icons this gives
    // iconDir 32, groupDir 112, langs 136, entries 352, data 496 and groupData 1560.
    const qsizetype entries = langs + (icons + 1) * (16 + 8), data = entries + (icons + 1) * 16;
    const qsizetype groupData = data + image.size();
    // The buffer starts all zeros, with room for the resource area plus the group's 6-byte header
    // and 14 bytes per named image: 4096 + 1560 + 6 + 112 = 5774 bytes for the ordinary shape.
    QByteArray b(rsrc + groupData + 6 + 14 * group, '\0');
    b[0] = 'M';
    b[1] = 'Z';
    // The offset stored at 0x3c points at 0x80, where the signature goes.
    put32(b, 0x3c, 0x80);
    b.replace(0x80, 4, QByteArray("PE\0\0", 4));
    put16(b, 0x86, quint16(sections));
    put16(b, 0x94, 224);
    put16(b, 0x98, 0x10b);
    put32(b, 0x98 + 92, 16);
    put32(b, 0x98 + 96 + 16, rva);
    put32(b, 0x98 + 96 + 20, quint32(b.size() - rsrc));
    for (qsizetype s = 0; s < sections; ++s) {
        const qsizetype h = table + 40 * s;
        const bool last = s == sections - 1;
        // Every section but the last is a 0x10-byte stub at file offset 0x200, one page above the
        // one before. The last maps the whole resource area at rsrc to rva.
        put32(b, h + 8, last ? quint32(b.size() - rsrc) : 0x10);
        put32(b, h + 12, last ? rva : quint32(0x1000 * (s + 1)));
        put32(b, h + 16, last ? quint32(b.size() - rsrc) : 0x10);
        put32(b, h + 20, last ? quint32(rsrc) : 0x200);
    }

    const auto at = [&](qsizetype off) { return rsrc + off; };
    put16(b, at(14), 2);
    put32(b, at(16), 3);
    // Type 3 leads to the icon names and type 14 to the group. The high bit marks an offset
    // leading to a further directory; language entries point at data entries without it.
    put32(b, at(20), 0x80000000u | quint32(iconDir));
    put32(b, at(24), 14);
    put32(b, at(28), 0x80000000u | quint32(groupDir));
    put16(b, at(iconDir + 14), quint16(icons));
    // The loop makes one pass more than there are icons, and the last pass (i == icons) fills in
    // the group instead of an icon name.
    for (qsizetype i = 0; i <= icons; ++i) {
        const qsizetype lang = langs + i * 24;
        if (i < icons) {
            put32(b, at(iconDir + 16 + 8 * i), quint32(i + 1));
            put32(b, at(iconDir + 16 + 8 * i + 4), 0x80000000u | quint32(lang));
        } else {
            put16(b, at(groupDir + 14), 1);
            put32(b, at(groupDir + 16), 1);
            put32(b, at(groupDir + 20), 0x80000000u | quint32(lang));
        }
        put16(b, at(lang + 14), 1);
        put32(b, at(lang + 16), 1033);
        put32(b, at(lang + 20), quint32(entries + 16 * i));
        const bool isGroup = i == icons;
        // Every icon's data entry points at the same image bytes, so a large count of icons costs
        // entries, not copies.
        put32(b, at(entries + 16 * i), rva + quint32(isGroup ? groupData : data));
        put32(b, at(entries + 16 * i + 4), quint32(isGroup ? 6 + 14 * group : image.size()));
    }
    b.replace(at(data), image.size(), image);
    put16(b, at(groupData + 2), 1);
    put16(b, at(groupData + 4), quint16(group));
    for (qsizetype g = 0; g < group; ++g) {
        const qsizetype e = groupData + 6 + 14 * g;
        b[at(e)] = b[at(e + 1)] = 32;
        put16(b, at(e + 4), 1);
        put16(b, at(e + 6), 32);
        put32(b, at(e + 8), quint32(image.size()));
        // Ids run down from the highest: with 8 icons, g = 0 names 8 and g = 7 names 1.
        put16(b, at(e + 12), quint16(icons - g % icons)); // the last images first: found by number
    }
    return b;
}

int icon() {
    struct Shape {
        const char* what;
        int sections, icons, group;
    };
    const Shape shapes[] = {{"ordinary: 4 sections, 8 images, group of 8", 4, 8, 8},
                            {"at the caps: 1024 sections, 65535 images, group of 256", 1024, 65535, 256},
                            {"past the caps: 65535 sections, 65535 images, group of 65535", 65535, 65535, 65535}};
    for (const Shape& s : shapes) {
        // The largest shape comes to 2625536 + 3146856 + 6 + 917490 = 6689888 bytes, about 6.69
        // MB.
        const QByteArray program = craftedProgram(s.sections, s.icons, s.group);
        QElapsedTimer wall;
        wall.start();
        constexpr int kRounds = 5;
        qsizetype icoSize = 0;
        // The same read runs five times and only the last size is kept; the time printed is the
        // total divided by kRounds.
        for (int k = 0; k < kRounds; ++k)
            icoSize = peicon::firstIconFromImage(program).size();
        std::printf("icon %-62s %8.2f MB: %8.3f ms per read, .ico of %lld bytes\n", s.what,
                    static_cast<double>(program.size()) / 1e6, static_cast<double>(wall.nsecsElapsed()) / 1e6 / kRounds,
                    static_cast<long long>(icoSize));
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    pinLocalTimeZone(); // as the program does
    // Only these exact argument counts select a command; anything else prints the usage and
    // returns 2.
    if (argc == 4 && QByteArray(argv[1]) == "extract")
        return extract(argv[2], argv[3]);
    if (argc == 2 && QByteArray(argv[1]) == "icon")
        return icon();
    std::fprintf(stderr, "usage: unzip-bench extract ARCHIVE FOLDER | unzip-bench icon\n");
    return 2;
}
