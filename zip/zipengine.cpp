// SPDX-License-Identifier: MIT
// The zip engine: which files a request names is zipscan's business, reading them filesource's; this file
// checks the request, guards the archive's path and has libzip write the archive.
#include "zip/zipengine.h"

#include "zip/filesource.h"
#include "zip/zipscan.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <vector>
#include <zip.h>

namespace zipengine {

namespace {

using Archive = std::unique_ptr<zip_t, decltype(&zip_discard)>;

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

QString libzipError(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = QString::fromLocal8Bit(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

QString nothingWritten(const QString& archive, bool existed) {
    return existed ? QStringLiteral("zip error: nothing written; %1 is left as it was").arg(archive)
                   : QStringLiteral("zip error: nothing written; %1 was not made").arg(archive);
}

/// Overwrites a password's bytes before its memory goes back (a QString or QByteArray detaches first if
/// shared, so the copy wiped is this one).
void wipe(QByteArray& bytes) {
    if (!bytes.isEmpty())
        ::explicit_bzero(bytes.data(), static_cast<std::size_t>(bytes.size()));
    bytes.clear();
}

void wipe(QString& text) {
    if (!text.isEmpty())
        ::explicit_bzero(text.data(), static_cast<std::size_t>(text.size()) * sizeof(QChar));
    text.clear();
}

/// One run of the engine: the request, the messages said so far and what the checks found out.
class Run {
public:
    Run(const Request& request, const MessageSink& sink)
        : m_request(request)
        , m_sink(sink) {}

    Result run();

private:
    void say(const QString& line);
    int32_t checkRequest();
    int32_t checkExistingArchive();
    int32_t askPassword();
    int32_t scan(std::vector<zipscan::Entry>& entries);
    int32_t checkFiles(std::vector<zipscan::Entry>& entries);
    int32_t write(const std::vector<zipscan::Entry>& entries);
    bool addEntry(zip_t* za, const zipscan::Entry& entry, ReadFailure& failure);
    int32_t closeFailed(zip_t* za, const ReadFailure& failure);

    const Request& m_request;
    const MessageSink& m_sink;
    Result m_result;
    QString m_root;
    QString m_archive;
    QByteArray m_localArchive;
    bool m_exists = false;
    struct stat m_existing {};
    QByteArray m_password; ///< UTF-8, while the archive is written; wiped afterwards
};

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
    wipe(m_password);
    m_result.code = code;
    return std::move(m_result);
}

/// Asked before the scan, so the user answers at once rather than after a long walk of the folders.
int32_t Run::askPassword() {
    QString answer = m_request.password ? m_request.password() : QString();
    m_password = answer.toUtf8();
    wipe(answer);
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
    if (m_exists)
        scanner.skipFile(m_existing.st_dev, m_existing.st_ino);
    for (const QString& name : m_request.names)
        scanner.add(name);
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
/// can still be left out: it is, with a warning, and never read. A file that cannot be opened fails the run.
int32_t Run::checkFiles(std::vector<zipscan::Entry>& entries) {
    const ReadFn* read = m_request.seams.read ? &m_request.seams.read : nullptr;
    int failures = 0;
    std::vector<zipscan::Entry> kept;
    kept.reserve(entries.size());
    for (zipscan::Entry& entry : entries) {
        if (!entry.folder) {
            SourceFile file(read);
            const SourceFile::Opened opened = file.open(entry);
            const QString path = QFile::decodeName(entry.path);
            if (opened == SourceFile::Opened::NotTheFileFound) {
                say(QStringLiteral("zip warning: skipped %1: %2 is there now, not the file that was found")
                        .arg(path, file.now()));
                continue;
            }
            if (opened == SourceFile::Opened::Failed) {
                say(QStringLiteral("zip error: cannot open %1: %2").arg(path, systemError(file.error())));
                ++failures;
                continue;
            }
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

/// Adds one entry to the open archive; false (with libzip's reason said) when libzip refuses it.
bool Run::addEntry(zip_t* za, const zipscan::Entry& entry, ReadFailure& failure) {
    zip_int64_t index;
    if (entry.folder) {
        index = zip_name_locate(za, entry.name.constData(), 0);
        if (index < 0) {
            say(QStringLiteral("  adding: ") + QString::fromUtf8(entry.name));
            index = zip_dir_add(za, entry.name.constData(), ZIP_FL_ENC_UTF_8);
        }
        if (index >= 0 && zip_file_set_mtime(za, static_cast<zip_uint64_t>(index), entry.mtime, 0) < 0)
            index = -1;
    } else {
        const QString adding = QStringLiteral("  adding: ") + QString::fromUtf8(entry.name);
        FileSourceHooks hooks;
        hooks.opening = [this, adding] { say(adding); };
        hooks.say = [this](const QString& line) { say(line); };
        hooks.read = m_request.seams.read ? &m_request.seams.read : nullptr;
        zip_source_t* source = makeFileSource(za, entry, failure, std::move(hooks));
        index = source ? zip_file_add(za, entry.name.constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) : -1;
        if (source && index < 0)
            zip_source_free(source);
        const int level = m_request.level;
        const zip_int32_t method = level == 0 ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
        // libzip's own default is level 9; the zip tools' default, 6, is much faster for nearly the same size.
        const auto deflateLevel = static_cast<zip_uint32_t>(level >= 1 && level <= 9 ? level : 6);
        if (index >= 0 && zip_set_file_compression(za, static_cast<zip_uint64_t>(index), method, deflateLevel) < 0)
            index = -1;
        // libzip keeps its own copy of the password until the archive is closed.
        if (index >= 0 && !m_password.isEmpty() &&
            zip_file_set_encryption(za, static_cast<zip_uint64_t>(index), ZIP_EM_AES_256, m_password.constData()) < 0)
            index = -1;
    }
    // Type and permission bits for Unix peers, and the folder bit for the others.
    const zip_uint32_t attributes = (static_cast<zip_uint32_t>(entry.mode) << 16) | (entry.folder ? 0x10u : 0u);
    if (index < 0 ||
        zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX, attributes) < 0) {
        say(QStringLiteral("zip error: cannot add %1: %2")
                .arg(QString::fromUtf8(entry.name), QString::fromLocal8Bit(zip_strerror(za))));
        return false;
    }
    return true;
}

int32_t Run::write(const std::vector<zipscan::Entry>& entries) {
    int code = 0;
    const int flags = m_request.update ? ZIP_CREATE : ZIP_CREATE | ZIP_TRUNCATE;
    Archive za(zip_open(m_localArchive.constData(), flags, &code), zip_discard);
    if (!za) {
        say(QStringLiteral("zip error: cannot open %1: %2").arg(m_archive, libzipError(code)));
        return ZE_CREAT;
    }
    ReadFailure failure;
    for (const zipscan::Entry& entry : entries) {
        if (!addEntry(za.get(), entry, failure)) {
            say(nothingWritten(m_archive, m_exists));
            return ZE_LOGIC;
        }
    }
    if (zip_close(za.get()) != 0)
        return closeFailed(za.get(), failure);
    za.release(); // zip_close freed it
    m_result.entriesWritten = static_cast<int64_t>(entries.size());
    say(QStringLiteral("zip: %1 written, %2 entries").arg(m_archive).arg(entries.size()));
    return ZE_OK;
}

/// Says why libzip could not finish the archive: a file that could not be read, or the archive itself.
int32_t Run::closeFailed(zip_t* za, const ReadFailure& failure) {
    const int libzipCode = zip_error_code_zip(zip_get_error(za));
    int32_t result = ZE_WRITE;
    if (!failure.text.isEmpty()) {
        say(QStringLiteral("zip error: ") + failure.text);
        result = ZE_OPEN;
    } else {
        say(QStringLiteral("zip error: cannot write %1: %2").arg(m_archive, QString::fromLocal8Bit(zip_strerror(za))));
        if (libzipCode == ZIP_ER_TMPOPEN)
            result = ZE_CREAT;
    }
    say(nothingWritten(m_archive, m_exists));
    return result;
}

} // namespace

Result makeArchive(const Request& request, const MessageSink& sink) {
    Run run(request, sink);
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
