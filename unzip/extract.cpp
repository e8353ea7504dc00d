// SPDX-License-Identifier: MIT
#include "unzip/extract.h"

#include "unzip/archivereader.h"
#include "unzip/entryname.h"
#include "unzip/targetfolder.h"
#include "unzip/ziplayout.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSet>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fnmatch.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <zip.h>

namespace unzip {

namespace {

using Archive = std::unique_ptr<zip_t, decltype(&zip_discard)>;
using EntryFile = std::unique_ptr<zip_file_t, decltype(&zip_fclose)>;

constexpr zip_uint16_t kExtendedTimestamp = 0x5455; // "UT": modification time in UTC, from Unix tools
constexpr qsizetype kBufferSize = 1 << 20;

/// Entry names are UTF-8 when the archive says so (the flag, or Info-ZIP's Unicode path field) and CP437
/// otherwise, with one exception: Unix tools, Info-ZIP zip among them, store the system's UTF-8 names
/// without saying so. For an archive made on Unix a name that is valid UTF-8 is therefore taken as such;
/// libzip's strict reading would turn "Müller.txt" into "M├╝ller.txt".
QString decodeEntryName(zip_t* za, zip_uint64_t index, zip_uint8_t opsys) {
    const char* strict = zip_get_name(za, index, ZIP_FL_ENC_STRICT);
    if (!strict)
        return {};
    if (opsys == ZIP_OPSYS_UNIX || opsys == ZIP_OPSYS_OS_X) {
        const char* guessed = zip_get_name(za, index, ZIP_FL_ENC_GUESS);
        if (guessed && std::strcmp(guessed, strict) != 0)
            return QString::fromUtf8(guessed);
    }
    return QString::fromUtf8(strict);
}

int64_t entryTime(zip_t* za, zip_uint64_t index, const zip_stat_t& st) {
    zip_uint16_t len = 0;
    const zip_uint8_t* ut = zip_file_extra_field_get_by_id(za, index, kExtendedTimestamp, 0, &len, ZIP_FL_CENTRAL);
    if (ut && len >= 5 && (ut[0] & 1))
        return static_cast<int64_t>(ut[1] | ut[2] << 8 | ut[3] << 16 | static_cast<uint32_t>(ut[4]) << 24);
    return (st.valid & ZIP_STAT_MTIME) ? static_cast<int64_t>(st.mtime) : 0;
}

QString openProblem(int zipError, int systemError) {
    switch (zipError) {
    case ZIP_ER_NOZIP:
        return QStringLiteral("it is not a zip archive, or it is cut short");
    case ZIP_ER_INCONS:
        return QStringLiteral("it is damaged");
    case ZIP_ER_MULTIDISK:
        return QStringLiteral("it is one part of an archive split over several disks");
    case ZIP_ER_MEMORY:
        return QStringLiteral("there is not enough memory");
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
    case ZIP_ER_OPEN:
        return QStringLiteral("it cannot be read: %1").arg(describeError(systemError));
    default: {
        zip_error_t e;
        zip_error_init_with_code(&e, zipError);
        const QString text = QString::fromLocal8Bit(zip_error_strerror(&e)).toLower();
        zip_error_fini(&e);
        return QStringLiteral("it cannot be read: %1").arg(text);
    }
    }
}

QString dataProblem(zip_error_t* error) {
    switch (zip_error_code_zip(error)) {
    case ZIP_ER_CRC:
        return QStringLiteral("its data is damaged (the CRC check failed)");
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA:
        return QStringLiteral("its compressed data is damaged");
    case ZIP_ER_INCONS:
        return QStringLiteral("its data does not match the archive's directory");
    case ZIP_ER_EOF:
        return QStringLiteral("the archive ends inside its data (it is cut short)");
    case ZIP_ER_READ:
        return QStringLiteral("it cannot be read: %1").arg(describeError(zip_error_code_system(error)));
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
        return QStringLiteral("it is protected by a password, and no password is asked for");
    default:
        return QStringLiteral("it cannot be read: %1").arg(QString::fromLocal8Bit(zip_error_strerror(error)).toLower());
    }
}

bool matchesAny(const QStringList& patterns, const QByteArray& name, bool ignoreCase) {
    for (const QString& p : patterns)
        if (fnmatch(p.toUtf8().constData(), name.constData(), ignoreCase ? FNM_CASEFOLD : 0) == 0)
            return true;
    return false;
}

/// Errors after which no later entry can be written either.
bool stopsTheRun(int err) {
    return err == ENOSPC || err == EDQUOT || err == EROFS || err == EIO;
}

QByteArray tempName() {
    return QByteArrayLiteral(".~qb") + QByteArray::number(QRandomGenerator::global()->generate(), 16) +
           QByteArrayLiteral(".tmp");
}

class Run {
public:
    Run(const ExtractOptions& options, ExtractResult& result)
        : m_options(options)
        , m_result(result) {}

    void run(const QString& archive, const QString& target);
    const QString& stopReason() const { return m_stopReason; }

private:
    /// What the archive's directory says about one entry, before anything is written.
    struct Entry {
        zip_uint64_t index = 0;
        EntryInfo info;
        zip_uint8_t opsys = 0;
        zip_uint32_t attr = 0; ///< external attributes
        bool link = false;
    };

    void fail(const QString& name, const QString& reason, ExtractResult::Code code) {
        m_result.failures.push_back({name, reason});
        recordCode(code);
    }
    /// Keeps the gravest code met so far as the run's result; the run goes on.
    void recordCode(ExtractResult::Code code) {
        if (static_cast<int>(code) > static_cast<int>(m_result.code))
            m_result.code = code;
    }
    /// Ends the run with nothing read: `why` is what the report says about the archive.
    void refuseArchive(ExtractResult::Code code, const QString& why) {
        m_result.archiveProblem = why;
        recordCode(code);
    }
    bool stop(ExtractResult::Code code, const QString& why, int64_t left) {
        recordCode(code);
        m_stopReason = why;
        m_result.notAttempted = left;
        return false;
    }

    bool openArchive(ArchiveReader& reader, Archive& za);
    bool layoutIsSound(ArchiveReader& reader, zip_int64_t count);
    void collectLinks(zip_int64_t count);
    void restoreFolderTimes();

    bool handleEntry(zip_uint64_t index, int64_t left);
    bool isSelected(const QString& name) const;
    bool mayExtract(const Entry& entry, const zip_stat_t& st, EntryPath& path, bool& folderEntry);
    bool extractFolder(const Entry& entry, const EntryPath& path);
    bool extractFile(const Entry& entry, const EntryPath& path, int64_t left);
    bool readData(zip_uint64_t index, const QString& name, int fd, uint64_t size);
    bool writeFile(zip_uint64_t index, const EntryInfo& info, const EntryPath& path, int dirfd, mode_t mode);
    ssize_t writeSome(int fd, const char* data, size_t size) {
        return m_options.write ? m_options.write(fd, data, size) : ::write(fd, data, size);
    }

    const ExtractOptions& m_options;
    ExtractResult& m_result;
    zip_t* m_za = nullptr;
    TargetFolder m_target;
    QByteArray m_buffer;
    QSet<QString> m_linkEntries; ///< paths of link entries, which are not made
    std::vector<std::pair<QStringList, int64_t>> m_folderTimes;
    int m_lastErrno = 0;
    QString m_stopReason;
};

struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
};

bool isLink(zip_t* za, zip_uint64_t index, zip_uint8_t* opsysOut = nullptr, zip_uint32_t* attrOut = nullptr) {
    zip_uint8_t opsys = 0;
    zip_uint32_t attr = 0;
    zip_file_get_external_attributes(za, index, 0, &opsys, &attr);
    if (opsysOut)
        *opsysOut = opsys;
    if (attrOut)
        *attrOut = attr;
    return (opsys == ZIP_OPSYS_UNIX || opsys == ZIP_OPSYS_OS_X) && S_ISLNK(attr >> 16);
}

void Run::run(const QString& archive, const QString& target) {
    if (archive.isEmpty()) {
        refuseArchive(ExtractResult::Code::ArchiveMissing, QStringLiteral("no archive has been opened"));
        return;
    }
    const int fd = ::open(QFile::encodeName(archive).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        refuseArchive(ExtractResult::Code::ArchiveMissing,
                      err == ENOENT ? QStringLiteral("the archive does not exist")
                                    : QStringLiteral("it cannot be read: %1").arg(describeError(err)));
        return;
    }
    // One descriptor and one read-ahead window serve libzip and the layout check.
    const FdCloser closer{fd};
    ArchiveReader reader(fd);
    Archive za(nullptr, zip_discard);
    if (!openArchive(reader, za))
        return;
    m_za = za.get();
    const zip_int64_t count = zip_get_num_entries(m_za, 0);
    if (!layoutIsSound(reader, count))
        return;

    if (m_options.mode == ExtractOptions::Mode::Extract) {
        QString error;
        if (!m_target.open(target, error)) {
            refuseArchive(ExtractResult::Code::TargetUnusable,
                          QStringLiteral("the folder %1 cannot be written: %2").arg(target, error));
            return;
        }
        collectLinks(count);
    }

    m_buffer = QByteArray(kBufferSize, Qt::Uninitialized);
    for (zip_int64_t i = 0; i < count; ++i)
        if (!handleEntry(static_cast<zip_uint64_t>(i), count - i - 1))
            break;
    restoreFolderTimes();
}

bool Run::openArchive(ArchiveReader& reader, Archive& za) {
    if (!reader.ok()) {
        refuseArchive(ExtractResult::Code::NotZip, QStringLiteral("it is not a zip archive, or it is cut short"));
        return false;
    }
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = reader.makeSource(&error);
    za.reset(source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr);
    if (!za) {
        if (source)
            zip_source_free(source);
        refuseArchive(ExtractResult::Code::NotZip,
                      openProblem(zip_error_code_zip(&error), zip_error_code_system(&error)));
        zip_error_fini(&error);
        return false;
    }
    zip_error_fini(&error);
    return true;
}

bool Run::layoutIsSound(ArchiveReader& reader, zip_int64_t count) {
    const LayoutProblem layout = checkLayout(reader, count);
    if (layout.problem.isEmpty())
        return true;
    QString which;
    for (int64_t i : {layout.first, layout.second})
        if (i >= 0) {
            zip_uint8_t opsys = 0;
            isLink(m_za, static_cast<zip_uint64_t>(i), &opsys);
            which += (which.isEmpty() ? QString() : QStringLiteral(" and ")) + QLatin1Char('"') +
                     decodeEntryName(m_za, static_cast<zip_uint64_t>(i), opsys) + QLatin1Char('"');
        }
    refuseArchive(ExtractResult::Code::Damaged, QStringLiteral("it is damaged: %1").arg(layout.problem) +
                                                    (which.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(which)));
    return false;
}

/// Links are found before any entry is written, so that an entry below one is refused wherever the link stands.
void Run::collectLinks(zip_int64_t count) {
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_uint8_t opsys = 0;
        if (isLink(m_za, static_cast<zip_uint64_t>(i), &opsys)) {
            const EntryPath p = splitEntryName(decodeEntryName(m_za, static_cast<zip_uint64_t>(i), opsys));
            if (p.refusal.isEmpty())
                m_linkEntries.insert((p.folders + QStringList{p.file}).join(QLatin1Char('/')));
        }
    }
}

/// Folder times last: writing files into a folder changes its time.
void Run::restoreFolderTimes() {
    for (const auto& [folders, mtime] : m_folderTimes) {
        QString error;
        const int parent = m_target.folder(folders.mid(0, folders.size() - 1), error);
        const struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
        if (parent >= 0)
            utimensat(parent, QFile::encodeName(folders.last()).constData(), times, AT_SYMLINK_NOFOLLOW);
    }
}

bool Run::isSelected(const QString& name) const {
    if (m_options.include.isEmpty() && m_options.exclude.isEmpty())
        return true;
    const QByteArray utf8 = name.toUtf8();
    return (m_options.include.isEmpty() || matchesAny(m_options.include, utf8, m_options.ignoreCase)) &&
           !matchesAny(m_options.exclude, utf8, m_options.ignoreCase);
}

bool Run::handleEntry(zip_uint64_t index, int64_t left) {
    Entry entry;
    entry.index = index;
    entry.link = isLink(m_za, index, &entry.opsys, &entry.attr);
    const QString name = decodeEntryName(m_za, index, entry.opsys);
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(m_za, index, 0, &st) != 0) {
        ++m_result.entries;
        fail(name, dataProblem(zip_get_error(m_za)), ExtractResult::Code::EntryError);
        return true;
    }
    if (!isSelected(name))
        return true;
    ++m_result.entries;

    EntryInfo& info = entry.info;
    info.name = name;
    info.size = st.size;
    info.compressedSize = st.comp_size;
    info.method = st.comp_method;
    info.crc = st.crc;
    info.mtime = entryTime(m_za, index, st);
    info.encrypted = st.encryption_method != ZIP_EM_NONE;
    if (m_options.onEntry && !m_options.onEntry(info)) {
        --m_result.entries;
        return stop(ExtractResult::Code::Cancelled, QStringLiteral("the extraction was cancelled"), left + 1);
    }
    if (m_options.mode == ExtractOptions::Mode::List) {
        ++m_result.done;
        return true;
    }

    EntryPath path;
    bool folderEntry = false;
    if (!mayExtract(entry, st, path, folderEntry))
        return true;
    if (m_options.mode == ExtractOptions::Mode::Test) {
        if (readData(index, name, -1, st.size))
            ++m_result.done;
        return true;
    }
    if (folderEntry)
        return extractFolder(entry, path);
    return extractFile(entry, path, left);
}

/// Refuses, with the reason, what cannot be extracted safely or at all: links, unsafe names, entries below a
/// link of the archive, encrypted entries and unknown methods. Sets `path` to where the entry goes.
bool Run::mayExtract(const Entry& entry, const zip_stat_t& st, EntryPath& path, bool& folderEntry) {
    const QString& name = entry.info.name;
    if (entry.link) {
        fail(name, QStringLiteral("it is a symbolic link, and links are not made"), ExtractResult::Code::Warning);
        return false;
    }
    path = splitEntryName(name);
    if (!path.refusal.isEmpty()) {
        fail(name, path.refusal, ExtractResult::Code::Warning);
        return false;
    }
    folderEntry = path.file.isEmpty() || (S_ISDIR(entry.attr >> 16) && entry.opsys == ZIP_OPSYS_UNIX && st.size == 0);
    if (folderEntry && !path.file.isEmpty())
        path.folders.append(std::exchange(path.file, QString()));
    if (!m_options.recreateFolders) {
        if (folderEntry) {
            // Nothing to make: the folder is dropped with every other.
            ++m_result.done;
            return false;
        }
        path.folders.clear();
    }
    for (qsizetype k = 1; k <= path.folders.size() && !m_linkEntries.isEmpty(); ++k) {
        const QString through = path.folders.mid(0, k).join(QLatin1Char('/'));
        if (m_linkEntries.contains(through)) {
            fail(
                name,
                QStringLiteral("it lies below \"%1\", a symbolic link of the archive, which was not made").arg(through),
                ExtractResult::Code::Warning);
            return false;
        }
    }
    if (entry.info.encrypted) {
        fail(name, QStringLiteral("it is protected by a password, and no password is asked for"),
             ExtractResult::Code::EntryError);
        return false;
    }
    if (!zip_compression_method_supported(st.comp_method, 0)) {
        fail(name,
             QStringLiteral("it is compressed by a method this program cannot read (method %1)").arg(st.comp_method),
             ExtractResult::Code::EntryError);
        return false;
    }
    return true;
}

bool Run::extractFolder(const Entry& entry, const EntryPath& path) {
    QString error;
    if (m_target.folder(path.folders, error) < 0) {
        fail(entry.info.name, error, ExtractResult::Code::EntryError);
        return true;
    }
    if (!path.folders.isEmpty()) // "./" names the target itself, whose time is the user's
        m_folderTimes.emplace_back(path.folders, entry.info.mtime);
    ++m_result.done;
    return true;
}

bool Run::extractFile(const Entry& entry, const EntryPath& path, int64_t left) {
    QString error;
    const int dirfd = m_target.folder(path.folders, error);
    if (dirfd < 0) {
        fail(entry.info.name, error, ExtractResult::Code::EntryError);
        return true;
    }
    if (!m_options.overwrite) {
        struct stat existing {};
        if (fstatat(dirfd, QFile::encodeName(path.file).constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
            ++m_result.done;
            return true;
        }
    }
    // Unix tools store the permissions; the executable bit matters. The umask applies as for any new file.
    mode_t mode = 0666;
    if ((entry.opsys == ZIP_OPSYS_UNIX || entry.opsys == ZIP_OPSYS_OS_X) && ((entry.attr >> 16) & 0777) != 0)
        mode = (entry.attr >> 16) & 0777;
    m_lastErrno = 0;
    if (writeFile(entry.index, entry.info, path, dirfd, mode)) {
        ++m_result.done;
        return true;
    }
    if (stopsTheRun(m_lastErrno))
        return stop(m_lastErrno == EROFS || m_lastErrno == EIO ? ExtractResult::Code::TargetUnusable
                                                               : ExtractResult::Code::DiskFull,
                    describeError(m_lastErrno), left);
    return true;
}

/// Reads the entry's whole data, writing it to `fd` (or nowhere when `fd` is -1). libzip checks the size
/// and the CRC when the last byte has been read.
bool Run::readData(zip_uint64_t index, const QString& name, int fd, uint64_t size) {
    EntryFile file(zip_fopen_index(m_za, index, 0), zip_fclose);
    if (!file) {
        fail(name, dataProblem(zip_get_error(m_za)), ExtractResult::Code::EntryError);
        return false;
    }
    uint64_t total = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(file.get(), m_buffer.data(), static_cast<zip_uint64_t>(m_buffer.size()));
        if (n < 0) {
            fail(name, dataProblem(zip_file_get_error(file.get())), ExtractResult::Code::EntryError);
            return false;
        }
        if (n == 0)
            break;
        total += static_cast<uint64_t>(n);
        for (zip_int64_t off = 0; fd >= 0 && off < n;) {
            const ssize_t w = writeSome(fd, m_buffer.constData() + off, static_cast<size_t>(n - off));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                m_lastErrno = w < 0 ? errno : ENOSPC;
                fail(name, QStringLiteral("it could not be written: %1").arg(describeError(m_lastErrno)),
                     ExtractResult::Code::EntryError);
                return false;
            }
            off += w;
        }
    }
    if (total != size) {
        fail(name, QStringLiteral("its data does not match the archive's directory"), ExtractResult::Code::EntryError);
        return false;
    }
    return true;
}

bool Run::writeFile(zip_uint64_t index, const EntryInfo& info, const EntryPath& path, int dirfd, mode_t mode) {
    QByteArray temp;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 16; ++attempt) {
        temp = tempName();
        fd = openat(dirfd, temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        m_lastErrno = errno;
        fail(info.name, QStringLiteral("it could not be written: %1").arg(describeError(m_lastErrno)),
             ExtractResult::Code::EntryError);
        return false;
    }
    bool ok = readData(index, info.name, fd, info.size);
    if (ok) {
        const struct timespec times[2] = {{info.mtime, 0}, {info.mtime, 0}};
        futimens(fd, times);
    }
    // close() reports write errors some file systems only find at the end.
    if (::close(fd) != 0 && ok) {
        m_lastErrno = errno;
        fail(info.name, QStringLiteral("it could not be written: %1").arg(describeError(m_lastErrno)),
             ExtractResult::Code::EntryError);
        ok = false;
    }
    const QByteArray final = QFile::encodeName(path.file);
    if (ok && renameat(dirfd, temp.constData(), dirfd, final.constData()) != 0) {
        m_lastErrno = errno;
        const QString why = (m_lastErrno == EISDIR || m_lastErrno == ENOTEMPTY || m_lastErrno == EEXIST)
                                ? QStringLiteral("a folder of the same name is in the way")
                                : QStringLiteral("it could not be written: %1").arg(describeError(m_lastErrno));
        fail(info.name, why, ExtractResult::Code::EntryError);
        ok = false;
    }
    if (!ok)
        unlinkat(dirfd, temp.constData(), 0);
    return ok;
}

} // namespace

ExtractResult extractArchive(const QString& archive, const QString& target, const ExtractOptions& options) {
    ExtractResult result;
    Run run(options, result);
    run.run(archive, target);
    if (result.notAttempted > 0)
        result.archiveProblem = run.stopReason();
    return result;
}

QString failureReport(const QString& archive, const QString& target, const ExtractResult& result, int maxListed) {
    if (result.complete())
        return {};
    if (result.archiveProblem.isEmpty() || result.notAttempted > 0) {
        QString text = QStringLiteral("The archive %1 was not fully extracted to %2.\n\n").arg(archive, target);
        if (result.notAttempted > 0)
            text += QStringLiteral("The extraction stopped: %1. %2 of %3 entries were not tried.\n")
                        .arg(result.archiveProblem)
                        .arg(result.notAttempted)
                        .arg(result.entries + result.notAttempted);
        if (!result.failures.empty())
            text += QStringLiteral("%1 of %2 entries could not be extracted:\n")
                        .arg(result.failures.size())
                        .arg(result.entries + result.notAttempted);
        int listed = 0;
        for (const EntryFailure& f : result.failures) {
            if (listed++ == maxListed) {
                text +=
                    QStringLiteral("... and %1 more\n").arg(result.failures.size() - static_cast<size_t>(maxListed));
                break;
            }
            text += f.name + QStringLiteral(": ") + f.reason + QLatin1Char('\n');
        }
        return text.trimmed();
    }
    if (archive.isEmpty())
        return QStringLiteral("Nothing was extracted: %1.").arg(result.archiveProblem);
    return QStringLiteral("Nothing was extracted from %1 to %2: %3.").arg(archive, target, result.archiveProblem);
}

} // namespace unzip
