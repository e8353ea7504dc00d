// SPDX-License-Identifier: MIT
// Benchmark driver for extraction and Open.
//   unzip-bench extract ARCHIVE FOLDER   extracts with the program's layer, as RunUnzip does
//   unzip-bench open N                   Open of an archive of N small files in a main window: the time
//                                        until every row is listed, and the listing's cost per row
#include "app/form1.h"
#include "base/prompts.h"
#include "unzip/wizunzip.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTreeWidget>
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

    std::printf("open %6d files: %6.3f s wall, %6.3f s cpu until all %d rows are listed; listing alone %6.3f s wall, "
                "%6.3f s cpu; %5.1f us per row\n",
                files, openWall, openCpu, rows, listWall, listCpu, listWall * 1e6 / files);
    return rows == files ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && QByteArray(argv[1]) == "extract")
        return extract(argv[2], argv[3]);
    if (argc == 3 && QByteArray(argv[1]) == "open")
        return open(argc, argv, QByteArray(argv[2]).toInt());
    std::fprintf(stderr, "usage: unzip-bench extract ARCHIVE FOLDER | unzip-bench open N\n");
    return 2;
}
