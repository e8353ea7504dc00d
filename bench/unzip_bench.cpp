// SPDX-License-Identifier: MIT
// Benchmark driver for extraction and Open.
//   unzip-bench extract ARCHIVE FOLDER   extracts with the program's layer, as RunUnzip does
//   unzip-bench open N                   Open of an archive of N small files in a main window: the time
//                                        until every row is listed, and the listing's cost per row
//   unzip-bench icon                     the icon reader on crafted programs at its limits
#include "app/form1.h"
#include "base/foldertree.h"
#include "base/prompts.h"
#include "unzip/wizunzip.h"
#include "workset/peicon.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtEndian>
#include <cstdio>
#include <ctime>
#include <memory>
#include <zip.h>

namespace {

/// Answers every file dialog with one path; says nothing else.
class FixedPrompts : public Prompts {
public:
    explicit FixedPrompts(QString path)
        : m_path(std::move(path)) {}
    Answer message(QWidget*, const QString&, const QString& text, Icon, Buttons) override {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
        return Answer::Ok;
    }
    QString openFile(QWidget*, const FileRequest&) override { return m_path; }
    QString saveFile(QWidget*, const FileRequest&) override { return m_path; }
    QString chooseFolder(QWidget*, const QString&) override { return {}; }
    QStringList openFiles(QWidget*, const FileRequest&) override { return {m_path}; }
    std::optional<QString> password(QWidget*, const QString&, const QString&) override { return std::nullopt; }

private:
    QString m_path;
};

double cpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

int extract(const char* archive, const char* folder) {
    DCL dcl;
    dcl.fQuiet = 2;
    dcl.ndflag = 1;
    dcl.noflag = 1;
    dcl.lpszZipFN = archive;
    dcl.lpszExtractDir = folder;
    USERFUNCTIONS uf;
    char* none[1] = {nullptr};
    unzip::ExtractResult result;
    const int code = Wiz_SingleEntryUnzip(0, none, 0, none, &dcl, &uf, &result);
    if (code != PK_OK)
        std::fprintf(
            stderr, "%s\n",
            qPrintable(unzip::failureReport(QString::fromLocal8Bit(archive), QString::fromLocal8Bit(folder), result)));
    return code;
}

/// N small text files, 100 to a folder, as a file manager's zip of a source tree would hold them.
bool makeArchive(const QString& path, int files) {
    int error = 0;
    zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!za)
        return false;
    for (int i = 0; i < files; ++i) {
        const QByteArray name = QStringLiteral("d%1/file%2.txt").arg(i / 100, 3, 10, QLatin1Char('0')).arg(i).toUtf8();
        const QByteArray body = QByteArray("line of text ").repeated(10 + i % 50) + QByteArray::number(i);
        zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, nullptr);
        zip_source_begin_write(src);
        zip_source_write(src, body.constData(), static_cast<zip_uint64_t>(body.size()));
        zip_source_commit_write(src);
        if (zip_file_add(za, name.constData(), src, ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(src);
            zip_discard(za);
            return false;
        }
    }
    return zip_close(za) == 0;
}

int open(int argc, char** argv, int files) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    QTemporaryDir tmp;
    const QString archive = tmp.filePath(QStringLiteral("small.zip"));
    if (!makeArchive(archive, files)) {
        std::fprintf(stderr, "could not make %s\n", qPrintable(archive));
        return 1;
    }
    FixedPrompts prompts(archive);
    Form1::Options options;
    options.workFolder = tmp.filePath(QStringLiteral("ary"));
    options.terminate = [](int) {};
    Form1 form(prompts, options);
    form.show();
    QApplication::processEvents();

    QElapsedTimer wall;
    double cpu = cpuSeconds();
    wall.start();
    form.Browse_Click();
    const double openWall = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    const double openCpu = cpuSeconds() - cpu;
    auto* list = form.findChild<QTreeWidget*>(QStringLiteral("ListView1"));
    const int rows = list->topLevelItemCount();

    // The listing alone, as a second Open would run it: the icon cache is warm.
    list->clear();
    cpu = cpuSeconds();
    wall.restart();
    form.Search(form.workFolder());
    const double listWall = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    const double listCpu = cpuSeconds() - cpu;

    // The walk through folder handles alone, without building rows.
    cpu = cpuSeconds();
    wall.restart();
    QString error;
    const qsizetype walked = foldertree::listFiles(form.workFolder(), error).value_or(QStringList()).size();
    const double walkWall = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    const double walkCpu = cpuSeconds() - cpu;

    std::printf("open %6d files: %6.3f s wall, %6.3f s cpu until all %d rows are listed; listing alone %6.3f s wall, "
                "%6.3f s cpu; %5.1f us per row; the folder walk alone (%lld files) %6.3f s wall, %6.3f s cpu\n",
                files, openWall, openCpu, rows, listWall, listCpu, listWall * 1e6 / files,
                static_cast<long long>(walked), walkWall, walkCpu);
    return rows == files ? 0 : 1;
}

/// A program with `sections` sections (the resource section last), a root with an icon type of `icons`
/// images and a group naming `group` of them: the shapes that once cost the icon reader seconds.
QByteArray craftedProgram(qsizetype sections, qsizetype icons, qsizetype group) {
    const auto put16 = [](QByteArray& b, qsizetype at, quint16 v) { qToLittleEndian(v, b.data() + at); };
    const auto put32 = [](QByteArray& b, qsizetype at, quint32 v) { qToLittleEndian(v, b.data() + at); };
    const qsizetype table = 0x178;
    const qsizetype rsrc = (table + 40 * sections + 0xfff) / 0x1000 * 0x1000;
    const quint32 rva = 0x20000000; // above every other section, however many
    const QByteArray image = QByteArray(40, '\x01') + QByteArray(1024, '\x7f');
    // Resource tree: root (2 types) -> icon names (icons) / group name (1) -> one language each -> data.
    const qsizetype iconDir = 16 + 2 * 8, groupDir = iconDir + 16 + 8 * icons, langs = groupDir + 16 + 8;
    const qsizetype entries = langs + (icons + 1) * (16 + 8), data = entries + (icons + 1) * 16;
    const qsizetype groupData = data + image.size();
    QByteArray b(rsrc + groupData + 6 + 14 * group, '\0');
    b[0] = 'M';
    b[1] = 'Z';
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
        put32(b, h + 8, last ? quint32(b.size() - rsrc) : 0x10);
        put32(b, h + 12, last ? rva : quint32(0x1000 * (s + 1)));
        put32(b, h + 16, last ? quint32(b.size() - rsrc) : 0x10);
        put32(b, h + 20, last ? quint32(rsrc) : 0x200);
    }

    const auto at = [&](qsizetype off) { return rsrc + off; };
    put16(b, at(14), 2);
    put32(b, at(16), 3);
    put32(b, at(20), 0x80000000u | quint32(iconDir));
    put32(b, at(24), 14);
    put32(b, at(28), 0x80000000u | quint32(groupDir));
    put16(b, at(iconDir + 14), quint16(icons));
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
        const QByteArray program = craftedProgram(s.sections, s.icons, s.group);
        QElapsedTimer wall;
        wall.start();
        constexpr int kRounds = 5;
        qsizetype icoSize = 0;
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
    if (argc == 4 && QByteArray(argv[1]) == "extract")
        return extract(argv[2], argv[3]);
    if (argc == 3 && QByteArray(argv[1]) == "open")
        return open(argc, argv, QByteArray(argv[2]).toInt());
    if (argc == 2 && QByteArray(argv[1]) == "icon")
        return icon();
    std::fprintf(stderr, "usage: unzip-bench extract ARCHIVE FOLDER | unzip-bench open N | unzip-bench icon\n");
    return 2;
}
