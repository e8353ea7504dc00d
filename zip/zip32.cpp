// SPDX-License-Identifier: MIT
// The zip library's calling interface over the zip engine. The callbacks and options records are what this
// interface is designed around: registered by one call, used by the next. They are the library's only
// state; each ZpArchive turns them into an engine request at once, so a run started from inside the print
// callback (which lets window events through) cannot change a run already under way.
#include "zip/zip32.h"

#include <QFile>
#include <atomic>
#include <cstring>

namespace {

struct LibraryState {
    bool initialised = false;
    ZIPUSERFUNCTIONS callbacks;
    ZPOPT options;
    QByteArray rootFolder; ///< the library's own copy of szRootDir
    bool hasRootFolder = false;
};

LibraryState& library() {
    static LibraryState state;
    return state;
}

/// The sink that hands each engine line, with the line end the callback expects, to `print`.
zipengine::MessageSink printSink(ZipPrintFn print) {
    if (!print)
        return {};
    return [print](const QString& line) {
        const QByteArray text = (line + QLatin1Char('\n')).toLocal8Bit();
        print(text.constData(), static_cast<int32_t>(text.size()));
    };
}

// The password buffer handed to the password callback: room for any password a person types.
constexpr int32_t kPasswordBuffer = 1024;

/// The engine's password question, put to `password` through its buffer, which is wiped afterwards.
std::function<QString()> passwordQuestion(ZipPasswordFn password, const QByteArray& archive) {
    if (!password)
        return {};
    return [password, archive] {
        char buffer[kPasswordBuffer] = {};
        QString answer;
        if (password(buffer, kPasswordBuffer, "Enter password", archive.constData()) == 0) {
            buffer[kPasswordBuffer - 1] = '\0';
            answer = QString::fromUtf8(buffer);
        }
        ::explicit_bzero(buffer, sizeof buffer);
        return answer;
    };
}

/// Hands the engine's progress to `service` and stops the run where the service says so, through `cancel`.
void watchWith(ZipServiceFn service, zipengine::Request& request, std::atomic<bool>& cancel) {
    if (!service)
        return;
    request.job.cancel = &cancel;
    request.job.progress = [service, &cancel](const Progress& progress) {
        const QByteArray name = progress.current.toUtf8();
        ZIPPROGRESS record;
        record.bytesDone = progress.bytesDone;
        record.bytesTotal = progress.bytesTotal;
        record.filesDone = progress.filesDone;
        record.filesTotal = progress.filesTotal;
        record.name = name.constData();
        if (service(&record) != 0)
            cancel = true;
    };
}

/// The request the registered options describe for this archive and these names.
zipengine::Request requestFor(int32_t argc, const char* zipFileName, char** names) {
    const LibraryState& lib = library();
    zipengine::Request request;
    request.archive = zipFileName ? QFile::decodeName(zipFileName) : QString();
    if (lib.hasRootFolder)
        request.rootFolder = QFile::decodeName(lib.rootFolder);
    request.recurse = lib.options.fRecurse != 0;
    request.update = lib.options.fUpdate != 0;
    request.encrypt = lib.options.fEncrypt != 0;
    if (request.encrypt)
        request.password = passwordQuestion(lib.callbacks.password, QByteArray(zipFileName ? zipFileName : ""));
    const char level = lib.options.fLevel;
    request.level = level >= '0' && level <= '9' ? level - '0' : 6;
    // Slot 0 is the caller's placeholder, never a name.
    for (int32_t i = 1; i < argc; ++i) {
        if (names[i])
            request.names << QFile::decodeName(names[i]);
    }
    return request;
}

} // namespace

int32_t ZpInit(const ZIPUSERFUNCTIONS* callbacks) {
    if (!callbacks)
        return 0;
    library().callbacks = *callbacks;
    library().initialised = true;
    return 1;
}

int32_t ZpSetOptions(const ZPOPT* options) {
    if (!options)
        return 0;
    LibraryState& lib = library();
    lib.options = *options;
    // The caller's texts need not outlive this call.
    lib.hasRootFolder = options->szRootDir != nullptr;
    lib.rootFolder = lib.hasRootFolder ? QByteArray(options->szRootDir) : QByteArray();
    lib.options.szRootDir = nullptr;
    lib.options.Date = nullptr;
    return 1;
}

int32_t ZpArchive(int32_t argc, const char* zipFileName, char** names) {
    if (!library().initialised)
        return ZE_LOGIC;
    const zipengine::MessageSink sink = printSink(library().callbacks.print);
    if (argc < 0 || (argc > 0 && !names)) {
        if (sink)
            sink(QStringLiteral("zip error: the name vector is missing"));
        return ZE_PARMS;
    }
    zipengine::Request request = requestFor(argc, zipFileName, names);
    std::atomic<bool> cancel{false};
    watchWith(library().callbacks.service, request, cancel);
    return zipengine::makeArchive(request, sink).code;
}
