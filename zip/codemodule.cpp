// SPDX-License-Identifier: MIT
#include "zip/codemodule.h"

#include "base/secret.h"

#include "zip/zip32.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <algorithm>
#include <cstring>

namespace {

// The run the callbacks answer to. One per thread: a run belongs to the thread that called RunZip, and the
// library calls the callbacks back on that thread.
thread_local ZipRun* activeRun = nullptr;

constexpr qsizetype kMaxPrinted = 4097; // the most one message can bring, as the library's buffers hold

/// Runs one step of RunZip; a step that throws is skipped and leaves `code` as it was.
template <typename Step> void step(int32_t& code, Step&& run) {
    try {
        code = run();
    } catch (...) {
    }
}

} // namespace

ActiveZipRun::ActiveZipRun(ZipRun& run)
    : m_previous(activeRun) {
    activeRun = &run;
}

ActiveZipRun::~ActiveZipRun() {
    activeRun = m_previous;
}

int32_t ZipPrint(const char* text, int32_t length) {
    try {
        if (activeRun && text && length > 0) {
            const qsizetype limit = std::min<qsizetype>(length, kMaxPrinted);
            qsizetype n = 0;
            while (n < limit && text[n] != '\0')
                ++n;
            const QString piece = QString::fromLocal8Bit(text, n);
            activeRun->messages += piece;
            if (activeRun->printed)
                activeRun->printed(piece);
        }
    } catch (...) {
    }
    // The library prints as it adds each file, so this is where a long zip run on the windows' thread lets
    // the windows repaint and the title tickers move. It is the only place the zip code yields; handlers may
    // run in between. A run on another thread leaves the windows' events to their own thread.
    const QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread())
        QCoreApplication::processEvents();
    return 0;
}

int32_t ZipPassword(char* buffer, int32_t size, const char* /*prompt*/, const char* /*name*/) {
    if (!activeRun || !activeRun->password || !buffer || size <= 0)
        return 1;
    int32_t code = 1;
    try {
        QString answer = activeRun->password();
        QByteArray bytes = answer.toUtf8();
        if (!bytes.isEmpty() && bytes.size() < size) {
            std::memcpy(buffer, bytes.constData(), static_cast<std::size_t>(bytes.size()) + 1);
            code = 0;
        }
        // Nothing of the password stays behind in memory this side handed back.
        wipeSecret(bytes);
        wipeSecret(answer);
    } catch (...) {
    }
    return code;
}

char* ZipComment(char* buffer) {
    return buffer;
}

int32_t ZipService(const ZIPPROGRESS* progress) {
    if (!activeRun)
        return 0;
    const JobControl& job = activeRun->job;
    if (progress && job.progress) {
        Progress p;
        p.bytesDone = progress->bytesDone;
        p.bytesTotal = progress->bytesTotal;
        p.filesDone = progress->filesDone;
        p.filesTotal = progress->filesTotal;
        p.current = progress->name ? QString::fromUtf8(progress->name) : QString();
        job.report(p);
    }
    return job.cancelled() ? 1 : 0;
}

int32_t RunZip(int32_t zArgc, const QString& zZipFileName, const std::vector<QString>& zZipFileNames, int16_t zJunkDir,
               int16_t zRecurse, int16_t zUpdate, int16_t zFreshen, const QString& zRootDir, int16_t zEncrypt,
               int16_t zSystem, int16_t zNoDirEntries, int16_t zVerbose, int16_t zQuiet, int16_t zCRLF_LF,
               int16_t zLF_CRLF, int16_t zGrow, int16_t zForce, int16_t zMove, int16_t zDelEntries, ZipRun& run) {
    int32_t code = 0;
    run.messages.clear();
    const ActiveZipRun active(run);

    ZIPUSERFUNCTIONS callbacks;
    callbacks.print = ZipPrint;
    callbacks.password = ZipPassword;
    callbacks.comment = ZipComment;
    callbacks.service = ZipService;

    // 8-bit copies that live until the library has returned.
    QByteArray rootDir;
    QByteArray zipFileName;
    std::vector<QByteArray> names;
    std::vector<char*> vector;
    ZPOPT options;
    step(code, [&] {
        rootDir = QFile::encodeName(zRootDir);
        zipFileName = QFile::encodeName(zZipFileName);
        const std::size_t count = static_cast<std::size_t>(std::max<int32_t>(zArgc, 0));
        names.reserve(count);
        for (std::size_t i = 0; i < count && i < zZipFileNames.size(); ++i)
            names.push_back(QFile::encodeName(zZipFileNames[i]));
        // One slot per name and a null one after them, as the library's vector ends.
        vector.assign(count + 1, nullptr);
        for (std::size_t i = 0; i < names.size(); ++i)
            vector[i] = names[i].data();

        options.fEncrypt = zEncrypt;
        options.fSystem = zSystem;
        options.fNoDirEntries = zNoDirEntries;
        options.fVerbose = zVerbose;
        options.fQuiet = zQuiet;
        options.fCRLF_LF = zCRLF_LF;
        options.fLF_CRLF = zLF_CRLF;
        options.fJunkDir = zJunkDir;
        options.fRecurse = zRecurse;
        options.fGrow = zGrow;
        options.fForce = zForce;
        options.fMove = zMove;
        options.fDeleteEntries = zDelEntries;
        options.fUpdate = zUpdate;
        options.fFreshen = zFreshen;
        options.fLevel = 0; // names no level: the library's default
        options.szRootDir = rootDir.constData();
        return code;
    });

    step(code, [&] { return ZpInit(&callbacks); });
    step(code, [&] { return ZpSetOptions(&options); });
    step(code, [&] { return ZpArchive(zArgc, zipFileName.constData(), vector.empty() ? nullptr : vector.data()); });
    return code;
}
