// SPDX-License-Identifier: MIT
// Benchmark driver for Open in a main window.
//   open-bench N   Open of an archive of N small files: the time until every row is listed, the listing
//                  alone (as a second Open runs it) and the folder walk alone
#include "app/form1.h"
#include "base/foldertree.h"
#include "base/localzone.h"
#include "base/prompts.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <cstdio>
#include <ctime>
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

} // namespace

int main(int argc, char** argv) {
    pinLocalTimeZone(); // as the program does
    if (argc == 2)
        return open(argc, argv, QByteArray(argv[1]).toInt());
    std::fprintf(stderr, "usage: open-bench N\n");
    return 2;
}
