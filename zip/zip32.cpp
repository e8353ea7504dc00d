// SPDX-License-Identifier: MIT
// The zip library on libzip: which files a request names is zipscan's business; this file keeps the
// registered callbacks and options, guards the archive's path and writes the archive.
#include "zip/zip32.h"

#include "zip/zipscan.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <zip.h>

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

/// One line through the print callback, with the line end the callback expects from the library.
void say(const QString& line) {
    if (const ZipPrintFn print = library().callbacks.print) {
        const QByteArray text = (line + QLatin1Char('\n')).toLocal8Bit();
        print(text.constData(), static_cast<int32_t>(text.size()));
    }
}

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

/// The first file that could not be read while the archive was written, so the message can name it.
struct ReadFailure {
    QString path;
    int error = 0;
    bool atOpen = false;
};

/// A file as a libzip source. libzip's own file source would do the reading; this one also names the
/// file that fails and reports each file as it is written, which is when the work (and the wait) happens.
struct FileSource {
    QByteArray path;
    QByteArray name;
    qint64 size = 0;
    time_t mtime = 0;
    ReadFailure* failure = nullptr;
    int fd = -1;
    zip_error_t error{};
    std::vector<char> buffer; ///< read ahead of libzip, which asks for 8 KiB at a time
    std::size_t begin = 0;
    std::size_t end = 0;
    off_t offset = 0;    ///< where the next read starts
    off_t openSize = 0;  ///< the size when opened
    bool sparse = false; ///< fewer blocks than bytes: the file has holes
};

// libzip reads its sources 8 KiB at a time; one system call per MiB instead saves a good part of the
// system time on large files (a sixth of the whole run on a 4 GiB file).
constexpr qint64 kReadChunk = qint64(1) << 20;

/// Fills the buffer from the file at its offset; 0 at the end. A hole in a sparse file (a disk image, say)
/// is filled with zeros here rather than read: the system would make up page after page of zeros.
ssize_t fill(FileSource* s) {
    std::size_t want = s->buffer.size();
    if (s->sparse) {
        if (s->offset >= s->openSize)
            return 0;
        off_t data = ::lseek(s->fd, s->offset, SEEK_DATA);
        if (data < 0)
            data = errno == ENXIO ? s->openSize : s->offset; // ENXIO: a hole up to the end
        if (data > s->offset) {
            const auto n = static_cast<std::size_t>(std::min<off_t>(static_cast<off_t>(want), data - s->offset));
            std::memset(s->buffer.data(), 0, n);
            s->offset += static_cast<off_t>(n);
            return static_cast<ssize_t>(n);
        }
        const off_t hole = ::lseek(s->fd, s->offset, SEEK_HOLE);
        if (hole > s->offset)
            want = static_cast<std::size_t>(std::min<off_t>(static_cast<off_t>(want), hole - s->offset));
    }
    ssize_t n;
    do {
        n = ::pread(s->fd, s->buffer.data(), want, s->offset);
    } while (n < 0 && errno == EINTR);
    if (n > 0)
        s->offset += n;
    return n;
}

zip_int64_t failWith(FileSource* source, int zipError, int systemErrno, bool atOpen) {
    zip_error_set(&source->error, zipError, systemErrno);
    if (source->failure->path.isEmpty()) {
        source->failure->path = QFile::decodeName(source->path);
        source->failure->error = systemErrno;
        source->failure->atOpen = atOpen;
    }
    return -1;
}

zip_int64_t fileSource(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto* source = static_cast<FileSource*>(state);
    switch (command) {
    case ZIP_SOURCE_OPEN: {
        say(QStringLiteral("  adding: ") + QString::fromUtf8(source->name));
        source->fd = ::open(source->path.constData(), O_RDONLY | O_CLOEXEC);
        if (source->fd < 0)
            return failWith(source, ZIP_ER_OPEN, errno, true);
        struct stat st {};
        if (::fstat(source->fd, &st) != 0)
            return failWith(source, ZIP_ER_OPEN, errno, true);
        ::posix_fadvise(source->fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        source->openSize = st.st_size;
        source->sparse = static_cast<off_t>(st.st_blocks) * 512 < st.st_size;
        source->offset = 0;
        source->buffer.resize(static_cast<std::size_t>(std::clamp<qint64>(source->size, 1, kReadChunk)));
        source->begin = source->end = 0;
        return 0;
    }
    case ZIP_SOURCE_READ: {
        if (source->begin == source->end) {
            const ssize_t n = fill(source);
            if (n < 0)
                return failWith(source, ZIP_ER_READ, errno, false);
            source->begin = 0;
            source->end = static_cast<std::size_t>(n);
        }
        const std::size_t n = std::min<std::size_t>(length, source->end - source->begin);
        std::memcpy(data, source->buffer.data() + source->begin, n);
        source->begin += n;
        return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE:
        ::close(source->fd);
        source->fd = -1;
        std::vector<char>().swap(source->buffer);
        return 0;
    case ZIP_SOURCE_STAT: {
        auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &source->error);
        if (!st)
            return -1;
        zip_stat_init(st);
        // The size up front lets libzip write Zip64 fields into the local header of a file over 4 GiB.
        st->valid |= ZIP_STAT_SIZE | ZIP_STAT_MTIME;
        st->size = static_cast<zip_uint64_t>(source->size);
        st->mtime = source->mtime;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&source->error, data, length);
    case ZIP_SOURCE_FREE:
        if (source->fd >= 0)
            ::close(source->fd);
        zip_error_fini(&source->error);
        delete source;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
        zip_error_set(&source->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

using Archive = std::unique_ptr<zip_t, decltype(&zip_discard)>;

QString libzipError(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = QString::fromLocal8Bit(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

/// Adds one entry to the open archive; false (with libzip's reason said) when libzip refuses it.
bool addEntry(zip_t* za, const zipscan::Entry& entry, ReadFailure& failure, zip_int32_t method, zip_uint32_t level) {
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
        auto* state = new FileSource;
        state->path = entry.path;
        state->name = entry.name;
        state->size = entry.size;
        state->mtime = entry.mtime;
        state->failure = &failure;
        zip_error_init(&state->error);
        zip_source_t* source = zip_source_function(za, fileSource, state);
        if (!source) {
            zip_error_fini(&state->error);
            delete state;
            index = -1;
        } else {
            index = zip_file_add(za, entry.name.constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
            if (index < 0)
                zip_source_free(source);
        }
        if (index >= 0 && zip_set_file_compression(za, static_cast<zip_uint64_t>(index), method, level) < 0)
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

/// Where the archive goes: relative to the root folder, with ".zip" when its name has no extension, as
/// the command-line zip tools do. Empty (with the reason said) when the name cannot be an archive.
QString archivePath(const QString& given, const QString& root) {
    if (given.isEmpty()) {
        say(QStringLiteral("zip error: no archive name was given"));
        return QString();
    }
    if (given.endsWith(QLatin1Char('/'))) {
        say(QStringLiteral("zip error: %1 names a folder, not an archive").arg(given));
        return QString();
    }
    QString path = QDir::cleanPath(QDir::isAbsolutePath(given) ? given : root + QLatin1Char('/') + given);
    if (!QFileInfo(path).fileName().contains(QLatin1Char('.')))
        path += QStringLiteral(".zip");
    return path;
}

int32_t makeArchive(int32_t argc, const char* zipFileName, char** names) {
    const LibraryState& lib = library();
    const bool recurse = lib.options.fRecurse != 0;
    const bool update = lib.options.fUpdate != 0;
    const char level = lib.options.fLevel;
    const QString root =
        lib.hasRootFolder && !lib.rootFolder.isEmpty() ? QFile::decodeName(lib.rootFolder) : QDir::currentPath();
    if (!QFileInfo(root).isDir()) {
        say(QStringLiteral("zip error: the root folder %1 does not exist").arg(root));
        return ZE_PARMS;
    }
    const QString archive = archivePath(zipFileName ? QFile::decodeName(zipFileName) : QString(), root);
    if (archive.isEmpty())
        return ZE_PARMS;
    const QString archiveFolder = QFileInfo(archive).absolutePath();
    if (!QFileInfo(archiveFolder).isDir()) {
        say(QStringLiteral("zip error: cannot create %1: the folder %2 does not exist").arg(archive, archiveFolder));
        return ZE_CREAT;
    }

    // An existing file at the archive's path is replaced only when it is a zip archive itself.
    const QByteArray localArchive = QFile::encodeName(archive);
    struct stat existing {};
    const bool exists = ::stat(localArchive.constData(), &existing) == 0;
    if (exists) {
        if (!S_ISREG(existing.st_mode)) {
            say(QStringLiteral("zip error: %1 exists and is not a file; it is left as it is").arg(archive));
            return ZE_CREAT;
        }
        int code = 0;
        if (zip_t* probe = zip_open(localArchive.constData(), ZIP_RDONLY, &code)) {
            zip_discard(probe);
        } else if (code == ZIP_ER_NOZIP || code == ZIP_ER_INCONS) {
            say(QStringLiteral("zip error: %1 exists and is not a zip archive; it is left as it is").arg(archive));
            return ZE_FORM;
        } else {
            say(QStringLiteral("zip error: cannot open the existing %1: %2").arg(archive, libzipError(code)));
            return ZE_CREAT;
        }
    }
    const QString leftAsItWas = exists ? QStringLiteral("zip error: nothing written; %1 is left as it was").arg(archive)
                                       : QStringLiteral("zip error: nothing written; %1 was not made").arg(archive);

    zipscan::Scanner scanner(root, recurse, say);
    if (exists)
        scanner.skipFile(existing.st_dev, existing.st_ino);
    // Slot 0 is the caller's placeholder, never a name.
    for (int32_t i = 1; i < argc; ++i) {
        if (names[i])
            scanner.add(QFile::decodeName(names[i]));
    }
    if (scanner.failures() > 0) {
        say(leftAsItWas);
        return ZE_OPEN;
    }
    const std::vector<zipscan::Entry> entries = scanner.entries();
    if (entries.empty()) {
        say(QStringLiteral("zip error: nothing to do: no file or folder matched the names given"));
        return ZE_NONE;
    }

    int code = 0;
    Archive za(zip_open(localArchive.constData(), update ? ZIP_CREATE : ZIP_CREATE | ZIP_TRUNCATE, &code), zip_discard);
    if (!za) {
        say(QStringLiteral("zip error: cannot open %1: %2").arg(archive, libzipError(code)));
        return ZE_CREAT;
    }
    const zip_int32_t method = level == '0' ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
    // libzip's own default is level 9; the zip tools' default, 6, is much faster for nearly the same size.
    const zip_uint32_t deflateLevel = level >= '1' && level <= '9' ? static_cast<zip_uint32_t>(level - '0') : 6;
    ReadFailure failure;
    for (const zipscan::Entry& entry : entries) {
        if (!addEntry(za.get(), entry, failure, method, deflateLevel)) {
            say(leftAsItWas);
            return ZE_LOGIC;
        }
    }

    if (zip_close(za.get()) != 0) {
        const int libzipCode = zip_error_code_zip(zip_get_error(za.get()));
        int32_t result = ZE_WRITE;
        if (!failure.path.isEmpty()) {
            say((failure.atOpen ? QStringLiteral("zip error: cannot open %1: %2")
                                : QStringLiteral("zip error: cannot read %1: %2"))
                    .arg(failure.path, systemError(failure.error)));
            result = ZE_OPEN;
        } else {
            say(QStringLiteral("zip error: cannot write %1: %2")
                    .arg(archive, QString::fromLocal8Bit(zip_strerror(za.get()))));
            if (libzipCode == ZIP_ER_TMPOPEN)
                result = ZE_CREAT;
        }
        say(leftAsItWas);
        return result;
    }
    za.release(); // zip_close freed it
    say(QStringLiteral("zip: %1 written, %2 entries").arg(archive).arg(entries.size()));
    return ZE_OK;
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
    if (argc < 0 || (argc > 0 && !names)) {
        say(QStringLiteral("zip error: the name vector is missing"));
        return ZE_PARMS;
    }
    try {
        return makeArchive(argc, zipFileName, names);
    } catch (const std::bad_alloc&) {
        say(QStringLiteral("zip error: out of memory"));
        return ZE_MEM;
    }
}
