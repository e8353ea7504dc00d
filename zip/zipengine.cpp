// SPDX-License-Identifier: MIT
// The zip engine: which files a request names is zipscan's business, reading them filesource's, deflating
// them deflatepipeline's, writing the archive's file archivefile's; this file checks the request, guards
// the archive's path and looks at the files once more; zipwrite.cpp has libzip put the archive together.
#include "zip/zipengine.h"

#include "zip/zipenginerun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace zipengine {

namespace detail {

QString libzipError(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    QString text = QString::fromLocal8Bit(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

QString nothingWritten(const QString& archive, bool existed) {
    return existed ? QStringLiteral("zip error: nothing written; %1 is left as it was").arg(archive)
                   : QStringLiteral("zip error: nothing written; %1 was not made").arg(archive);
}

void Run::say(const QString& line) {
    m_result.messages << line;
    if (m_sink)
        m_sink(line);
}

Result Run::run() {
    int32_t code = checkRequest();
    if (code == ZE_OK)
        code = checkExistingArchive();
    if (code == ZE_OK && m_request.encrypt)
        code = askPassword();
    std::vector<zipscan::Entry> entries;
    if (code == ZE_OK)
        code = scan(entries);
    if (code == ZE_OK && m_request.seams.afterScan)
        m_request.seams.afterScan();
    if (code == ZE_OK)
        code = checkFiles(entries);
    if (code == ZE_OK && m_request.seams.beforeWrite)
        m_request.seams.beforeWrite();
    if (code == ZE_OK)
        code = write(entries);
    if (code != ZE_OK && m_request.job.cancelled())
        code = cancelled();
    wipeSecret(m_password);
    m_result.code = code;
    return std::move(m_result);
}

/// A cancelled run says so once, whatever step it stopped at, and leaves everything as it was.
int32_t Run::cancelled() {
    if (!m_result.messages.contains(QStringLiteral("zip error: cancelled"))) {
        say(QStringLiteral("zip error: cancelled"));
        say(nothingWritten(m_archive, m_exists));
    }
    return ZE_ABORT;
}

void Run::report() const {
    m_request.job.report(m_progress);
}

/// Asked before the scan, so the user answers at once rather than after a long walk of the folders.
int32_t Run::askPassword() {
    QString answer = m_request.password ? m_request.password() : QString();
    m_password = answer.toUtf8();
    wipeSecret(answer);
    if (m_password.isEmpty()) {
        say(QStringLiteral("zip error: the archive is to be encrypted, and no password was given"));
        say(nothingWritten(m_archive, m_exists));
        return ZE_PARMS;
    }
    return ZE_OK;
}

/// The root folder must exist, and the archive's name must name a file in an existing folder: relative to
/// the root folder, with ".zip" when its name has no extension, as the command-line zip tools do.
int32_t Run::checkRequest() {
    m_root = m_request.rootFolder.isEmpty() ? QDir::currentPath() : m_request.rootFolder;
    if (!QFileInfo(m_root).isDir()) {
        say(QStringLiteral("zip error: the root folder %1 does not exist").arg(m_root));
        return ZE_PARMS;
    }
    const QString& given = m_request.archive;
    if (given.isEmpty()) {
        say(QStringLiteral("zip error: no archive name was given"));
        return ZE_PARMS;
    }
    if (given.endsWith(QLatin1Char('/'))) {
        say(QStringLiteral("zip error: %1 names a folder, not an archive").arg(given));
        return ZE_PARMS;
    }
    m_archive = QDir::cleanPath(QDir::isAbsolutePath(given) ? given : m_root + QLatin1Char('/') + given);
    if (!QFileInfo(m_archive).fileName().contains(QLatin1Char('.')))
        m_archive += QStringLiteral(".zip");
    const QString archiveFolder = QFileInfo(m_archive).absolutePath();
    if (!QFileInfo(archiveFolder).isDir()) {
        say(QStringLiteral("zip error: cannot create %1: the folder %2 does not exist").arg(m_archive, archiveFolder));
        return ZE_CREAT;
    }
    m_localArchive = QFile::encodeName(m_archive);
    return ZE_OK;
}

/// An existing file at the archive's path is replaced only when it is a zip archive itself.
int32_t Run::checkExistingArchive() {
    m_exists = ::stat(m_localArchive.constData(), &m_existing) == 0;
    if (!m_exists)
        return ZE_OK;
    if (!S_ISREG(m_existing.st_mode)) {
        say(QStringLiteral("zip error: %1 exists and is not a file; it is left as it is").arg(m_archive));
        return ZE_CREAT;
    }
    int code = 0;
    if (zip_t* probe = zip_open(m_localArchive.constData(), ZIP_RDONLY, &code)) {
        zip_discard(probe);
        return ZE_OK;
    }
    if (code == ZIP_ER_NOZIP || code == ZIP_ER_INCONS) {
        say(QStringLiteral("zip error: %1 exists and is not a zip archive; it is left as it is").arg(m_archive));
        return ZE_FORM;
    }
    say(QStringLiteral("zip error: cannot open the existing %1: %2").arg(m_archive, libzipError(code)));
    return ZE_CREAT;
}

int32_t Run::scan(std::vector<zipscan::Entry>& entries) {
    zipscan::Scanner scanner(m_root, m_request.recurse, [this](const QString& line) { say(line); });
    if (m_request.job.cancel)
        scanner.setStop([this] { return m_request.job.cancelled(); });
    if (m_request.job.progress)
        scanner.setListing([this](const QString& folder) {
            m_progress.current = folder;
            report();
        });
    if (m_exists)
        scanner.skipFile(m_existing.st_dev, m_existing.st_ino);
    for (const QString& name : m_request.names)
        scanner.add(name);
    m_progress.current.clear();
    if (m_request.job.cancelled())
        return ZE_ABORT;
    if (scanner.failures() > 0) {
        say(nothingWritten(m_archive, m_exists));
        return ZE_OPEN;
    }
    entries = scanner.entries();
    if (entries.empty()) {
        say(QStringLiteral("zip error: nothing to do: no file or folder matched the names given"));
        return ZE_NONE;
    }
    return ZE_OK;
}

/// Looks at each file before libzip gets its entry, while a file that is no longer the one the scan found
/// can still be left out: it is, with a warning, and never read. A file that has gone fails the run.
int32_t Run::checkFiles(std::vector<zipscan::Entry>& entries) {
    const ReadFn* read = m_request.seams.read ? &m_request.seams.read : nullptr;
    int failures = 0;
    std::vector<zipscan::Entry> kept;
    kept.reserve(entries.size());
    for (zipscan::Entry& entry : entries) {
        if (m_request.job.cancelled())
            return ZE_ABORT;
        if (!entry.folder) {
            SourceFile file(read);
            const SourceFile::Opened opened = file.look(entry);
            const QString path = QFile::decodeName(entry.path);
            if (opened == SourceFile::Opened::NotTheFileFound) {
                say(QStringLiteral("zip warning: skipped %1: %2 is there now, not the file that was found")
                        .arg(path, file.now()));
                continue;
            }
            if (opened == SourceFile::Opened::Failed) {
                say(QStringLiteral("zip error: cannot open %1: %2").arg(path, systemErrorText(file.error())));
                ++failures;
                continue;
            }
            m_progress.bytesTotal += entry.size;
            ++m_progress.filesTotal;
        }
        kept.push_back(std::move(entry));
    }
    entries = std::move(kept);
    if (failures > 0) {
        say(nothingWritten(m_archive, m_exists));
        return ZE_OPEN;
    }
    if (entries.empty()) {
        say(QStringLiteral("zip error: nothing to do: no file or folder matched the names given"));
        return ZE_NONE;
    }
    return ZE_OK;
}

} // namespace detail

Result makeArchive(const Request& request, const MessageSink& sink) {
    detail::Run run(request, sink);
    try {
        return run.run();
    } catch (const std::bad_alloc&) {
        Result result;
        result.code = ZE_MEM;
        result.messages << QStringLiteral("zip error: out of memory");
        if (sink)
            sink(result.messages.constLast());
        return result;
    }
}

} // namespace zipengine
