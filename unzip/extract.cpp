// SPDX-License-Identifier: MIT
#include "unzip/extract.h"

#include "base/foldertree.h"
#include "base/jobcontrol.h"
#include "unzip/archivereader.h"
#include "unzip/entryname.h"
#include "unzip/inflate.h"
#include "unzip/targetfolder.h"
#include "unzip/ziplayout.h"

#include <QCryptographicHash>
#include <QFile>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QSet>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <fnmatch.h>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <zip.h>

namespace unzip {

namespace {

using Archive = std::unique_ptr<zip_t, decltype(&zip_discard)>;
using EntryFile = std::unique_ptr<zip_file_t, decltype(&zip_fclose)>;

constexpr zip_uint16_t kExtendedTimestamp = 0x5455; // "UT": modification time in UTC, from Unix tools
constexpr qsizetype kBufferSize = 1 << 20;
constexpr int kPasswordTries = 3;
constexpr unsigned kMaxWorkers = 8;
/// Entries up to this size (compressed and uncompressed together) are inflated whole, in memory.
constexpr uint64_t kWholeEntry = 64 << 20;

/// Entry names are UTF-8 when the archive says so (the flag, or Info-ZIP's Unicode path field) and CP437
/// otherwise, with one exception: Unix tools, Info-ZIP zip among them, store the system's UTF-8 names
/// without saying so. For an archive made on Unix a name that is valid UTF-8 is therefore taken as such;
/// libzip's strict reading would turn "Müller.txt" into "M├╝ller.txt".
QString decodeEntryName(zip_t* za, zip_uint64_t index, zip_uint8_t opsys) {
    const char* strict = zip_get_name(za, index, ZIP_FL_ENC_STRICT);
    if (!strict)
        return {};
    // Read as CP437, control bytes would become pictures: the name is taken as stored, so that it is refused
    // and shown with its control characters escaped.
    const QByteArray raw(zip_get_name(za, index, ZIP_FL_ENC_RAW));
    if (std::any_of(raw.cbegin(), raw.cend(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; })) {
        const QString utf8 = QString::fromUtf8(raw);
        return utf8.toUtf8() == raw ? utf8 : QString::fromLatin1(raw);
    }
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
        return QStringLiteral("it is protected by a password, and the password given is wrong");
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

bool isUnixLike(zip_uint8_t opsys) {
    return opsys == ZIP_OPSYS_UNIX || opsys == ZIP_OPSYS_OS_X;
}

bool isLink(zip_uint8_t opsys, zip_uint32_t attr) {
    return isUnixLike(opsys) && S_ISLNK(attr >> 16);
}

/// A folder entry: a name ending in "/", or an empty entry marked as a folder by Unix permissions or, from
/// DOS and Windows tools (and Unix ones that store no mode), by the MS-DOS folder attribute alone.
bool isFolderEntry(const EntryPath& path, zip_uint8_t opsys, zip_uint32_t attr, uint64_t size) {
    constexpr zip_uint32_t kDosFolder = 0x10;
    if (path.file.isEmpty())
        return true;
    if (size != 0)
        return false;
    const zip_uint32_t mode = attr >> 16;
    if (isUnixLike(opsys) && mode != 0)
        return S_ISDIR(mode);
    return (attr & kDosFolder) != 0;
}

struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
};

/// What went wrong reading or writing an entry's data; `reason` is empty when nothing did.
struct ReadProblem {
    QString reason;
    bool inData = false;    ///< the data was bad (not the writing)
    bool atEnd = false;     ///< found after the whole declared size had been read
    bool cancelled = false; ///< the user cancelled meanwhile
    int err = 0;            ///< the system's error number, for a write that failed
};

using Pull = std::function<int64_t(char* into, uint64_t max)>;

/// Where an entry's bytes go: the writing seam, the cancel flag, and a count of the bytes written so far
/// for the progress shown. Each thread has its own buffer.
struct Sink {
    QByteArray& buffer;
    const ExtractOptions& options;
    std::atomic<int64_t>& written;
};

ReadProblem writeAll(const Sink& sink, int fd, const char* data, size_t size) {
    constexpr size_t kBlock = 1 << 20;
    for (size_t off = 0; off < size;) {
        if (sink.options.job.cancelled())
            return {QStringLiteral("the extraction was cancelled"), false, false, true};
        const size_t block = std::min(kBlock, size - off);
        const ssize_t w =
            sink.options.write ? sink.options.write(fd, data + off, block) : ::write(fd, data + off, block);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            const int err = w < 0 ? errno : ENOSPC;
            return {QStringLiteral("it could not be written: %1").arg(describeError(err)), false, false, false, err};
        }
        off += static_cast<size_t>(w);
        sink.written += w;
    }
    return {};
}

/// Moves an entry's uncompressed data from `pull` to `fd` (or nowhere when `fd` is -1), checking `crc` when
/// given. Never more than the declared `size` is written: data that runs longer is damaged, and the reading
/// stops there.
ReadProblem pump(const Sink& sink, const Pull& pull, const std::function<QString()>& pullProblem, int fd, uint64_t size,
                 std::optional<uint32_t> crc) {
    uint64_t total = 0;
    uint32_t sum = 0;
    for (;;) {
        if (sink.options.job.cancelled())
            return {QStringLiteral("the extraction was cancelled"), false, false, true};
        // One byte more than is left is asked for, so data running past its size is seen before it is written.
        const uint64_t want = std::min<uint64_t>(static_cast<uint64_t>(sink.buffer.size()), size - total + 1);
        const int64_t n = pull(sink.buffer.data(), want);
        if (n < 0)
            return {pullProblem(), true, total == size};
        if (n == 0)
            break;
        if (static_cast<uint64_t>(n) > size - total)
            return {QStringLiteral("its data runs longer than the archive's directory says, as a zip bomb's does"),
                    true};
        total += static_cast<uint64_t>(n);
        if (crc)
            sum = crc32(sum, sink.buffer.constData(), static_cast<size_t>(n));
        if (fd >= 0) {
            ReadProblem written = writeAll(sink, fd, sink.buffer.constData(), static_cast<size_t>(n));
            if (!written.reason.isEmpty())
                return written;
        } else {
            sink.written += n;
        }
    }
    if (total != size)
        return {QStringLiteral("its data does not match the archive's directory"), true};
    if (crc && sum != *crc)
        return {QStringLiteral("its data is damaged (the CRC check failed)"), true};
    return {};
}

/// Reads exactly `size` bytes at `offset` of the archive file; safe from several threads at once.
bool readAt(int fd, uint64_t offset, char* into, uint64_t size) {
    while (size > 0) {
        const ssize_t n = pread(fd, into, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        into += n;
        offset += static_cast<uint64_t>(n);
        size -= static_cast<uint64_t>(n);
    }
    return true;
}

QByteArray tempNameFor(int dirfd, mode_t mode, int& fd) {
    QByteArray temp;
    fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 16; ++attempt) {
        temp = tempName();
        fd = openat(dirfd, temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    return temp;
}

class Run {
public:
    Run(const ExtractOptions& options, ExtractResult& result)
        : m_options(options)
        , m_result(result) {}
    ~Run() { forgetPassword(); }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    void run(const QString& archive, const QString& target);
    void finish();

private:
    /// One entry to extract (or test), as the directory describes it and where it goes.
    struct Planned {
        enum class Kind { Folder, File, Link };
        zip_uint64_t index = 0;
        Kind kind = Kind::File;
        EntryInfo info;
        EntryPath path;
        mode_t mode = 0666;
        QByteArray linkTarget;
    };

    void fail(zip_uint64_t index, const QString& name, const QString& reason, ExtractResult::Code code) {
        m_result.failures.push_back({name, reason});
        m_failureIndex.push_back(index);
        recordCode(code);
    }
    /// Keeps the gravest code met so far as the run's result; the run goes on.
    void recordCode(ExtractResult::Code code) {
        if (static_cast<int>(code) > static_cast<int>(m_result.code))
            m_result.code = code;
    }
    /// Ends the run before anything is read: `why` is what the report says about the archive.
    void refuseArchive(ExtractResult::Code code, const QString& why) {
        m_result.archiveProblem = why;
        recordCode(code);
    }
    /// Ends the run early; `left` entries are not tried.
    bool stop(ExtractResult::Code code, const QString& why, int64_t left) {
        recordCode(code);
        m_stopReason = why;
        m_result.notAttempted = left;
        return false;
    }

    bool openArchive(ArchiveReader& reader, Archive& za);
    bool layoutIsSound();
    bool directoryAgrees();
    QString entryNameAt(int64_t index) const;
    void collectLinks(zip_int64_t count);

    bool plan(zip_uint64_t index, int64_t left);
    bool isSelected(const QString& name) const;
    bool mayExtract(zip_uint64_t index, Planned& entry, zip_uint8_t opsys, zip_uint32_t attr);
    bool planLink(Planned& entry);
    bool enoughSpace(const QString& target);

    void execute();
    bool extractFolder(const Planned& entry);
    bool extractFile(const Planned& entry, int64_t left);
    void makeLink(const Planned& entry);
    void restoreFolderTimes();

    EntryFile openEntry(zip_uint64_t index, const EntryInfo& info);
    bool isAes(zip_uint64_t index) const;
    bool aesAuthenticates(zip_uint64_t index);
    ReadProblem readData(const Planned& entry, zip_file_t* file, int fd);
    bool testEntry(const Planned& entry);
    bool passwordWasWrong(const Planned& entry, const ReadProblem& problem);
    void forgetPassword();
    bool writeFile(const Planned& entry, int dirfd);

    // The entries worker threads write: stored and deflated ones that are not encrypted, read straight from
    // the archive file at the offsets the layout check found.
    struct Job;
    class Workers;
    bool isDirect(const Planned& entry) const;
    void runJob(const Planned& entry, Job& job, TargetFolder* folders, libdeflate_decompressor* decompressor,
                QByteArray& buffer, ScratchBuffer& scratch);
    ReadProblem readDirect(const Planned& entry, int fd, libdeflate_decompressor* decompressor, QByteArray& buffer,
                           ScratchBuffer& scratch);
    bool commit(const Planned& entry, Job& job, int64_t left);
    void report(const QString& current);

    const ExtractOptions& m_options;
    ExtractResult& m_result;
    zip_t* m_za = nullptr;
    Layout m_layout;
    TargetFolder m_target;
    QByteArray m_buffer;
    std::vector<Planned> m_plan;
    QSet<QString> m_linkEntries; ///< paths of every link entry, made or not: nothing is written below one
    QSet<QString> m_taken;       ///< paths a file or link entry goes to: a later entry of the same name is refused
    std::vector<std::pair<QStringList, int64_t>> m_folderTimes;
    std::vector<zip_uint64_t> m_failureIndex; ///< the entry of each failure, to list them in archive order
    int m_lastErrno = 0;
    QString m_stopReason;
    int m_fd = -1; ///< the archive file
    std::atomic<int64_t> m_written{0};
    Progress m_progress;
    bool m_interrupted = false; ///< an entry was cut off by a cancel

    // The password of the encrypted entries, for this run only: wiped when it proves wrong and at the end.
    enum class PasswordState { NotAsked, Given, Refused, Wrong };
    PasswordState m_passwordState = PasswordState::NotAsked;
    QByteArray m_password;
    int m_passwordAsks = 0;
    bool m_passwordConfirmed = false; ///< an encrypted entry came out whole with it
};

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
    m_fd = fd;
    ArchiveReader reader(fd);
    if (reader.ok()) {
        m_layout = readLayout(reader);
        reader.setStart(m_layout.start);
    }
    Archive za(nullptr, zip_discard);
    if (!openArchive(reader, za))
        return;
    m_za = za.get();
    if (!layoutIsSound() || !directoryAgrees())
        return;

    const zip_int64_t count = zip_get_num_entries(m_za, 0);
    if (m_options.mode == ExtractOptions::Mode::Extract)
        collectLinks(count);
    m_buffer = QByteArray(kBufferSize, Qt::Uninitialized);
    for (zip_int64_t i = 0; i < count; ++i)
        if (!plan(static_cast<zip_uint64_t>(i), count - i - 1))
            break;
    if (m_options.mode == ExtractOptions::Mode::List)
        return;
    if (m_options.mode == ExtractOptions::Mode::Extract) {
        if (!enoughSpace(target))
            return;
        QString error;
        if (!m_target.open(target, error)) {
            refuseArchive(ExtractResult::Code::TargetUnusable,
                          QStringLiteral("the folder %1 cannot be written: %2").arg(target, error));
            return;
        }
    }
    execute();
}

/// Failures in the order of the archive's entries, whichever step found them.
void Run::finish() {
    std::vector<size_t> order(m_result.failures.size());
    for (size_t k = 0; k < order.size(); ++k)
        order[k] = k;
    std::stable_sort(order.begin(), order.end(),
                     [this](size_t a, size_t b) { return m_failureIndex[a] < m_failureIndex[b]; });
    std::vector<EntryFailure> sorted;
    sorted.reserve(order.size());
    for (size_t k : order)
        sorted.push_back(std::move(m_result.failures[k]));
    m_result.failures = std::move(sorted);
    if (m_result.notAttempted > 0)
        m_result.archiveProblem = m_stopReason;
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

QString Run::entryNameAt(int64_t index) const {
    zip_uint8_t opsys = 0;
    zip_uint32_t attr = 0;
    zip_file_get_external_attributes(m_za, static_cast<zip_uint64_t>(index), 0, &opsys, &attr);
    return decodeEntryName(m_za, static_cast<zip_uint64_t>(index), opsys);
}

bool Run::layoutIsSound() {
    if (m_layout.sound())
        return true;
    const zip_int64_t count = zip_get_num_entries(m_za, 0);
    QString which;
    for (int64_t i : {m_layout.first, m_layout.second})
        if (i >= 0 && i < count)
            which += (which.isEmpty() ? QString() : QStringLiteral(" and ")) + QLatin1Char('"') +
                     shownName(entryNameAt(i)) + QLatin1Char('"');
    refuseArchive(ExtractResult::Code::Damaged, QStringLiteral("it is damaged: %1").arg(m_layout.problem) +
                                                    (which.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(which)));
    return false;
}

/// The directory libzip read must be the one the layout check read, entry by entry: otherwise the checked
/// layout says nothing about what would be extracted.
bool Run::directoryAgrees() {
    constexpr zip_uint16_t kAesMethod = 99; // the real method is in the AES extra field, where libzip reads it
    const zip_int64_t count = zip_get_num_entries(m_za, 0);
    bool agrees = count >= 0 && static_cast<size_t>(count) == m_layout.entries.size();
    for (zip_int64_t i = 0; agrees && i < count; ++i) {
        const CentralEntry& ours = m_layout.entries[static_cast<size_t>(i)];
        const char* raw = zip_get_name(m_za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        zip_stat_t st;
        zip_stat_init(&st);
        agrees = raw && ours.name == QByteArray(raw) &&
                 zip_stat_index(m_za, static_cast<zip_uint64_t>(i), ZIP_FL_UNCHANGED, &st) == 0 &&
                 st.comp_size == ours.compressedSize && st.size == ours.size && st.crc == ours.crc &&
                 (ours.method == kAesMethod || st.comp_method == ours.method);
    }
    if (!agrees)
        refuseArchive(ExtractResult::Code::Damaged,
                      QStringLiteral("it is damaged: its directory cannot be read consistently"));
    return agrees;
}

/// Links are found before any entry is written, so that an entry below one is refused wherever the link stands.
void Run::collectLinks(zip_int64_t count) {
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_uint8_t opsys = 0;
        zip_uint32_t attr = 0;
        zip_file_get_external_attributes(m_za, static_cast<zip_uint64_t>(i), 0, &opsys, &attr);
        if (isLink(opsys, attr)) {
            const EntryPath p = splitEntryName(decodeEntryName(m_za, static_cast<zip_uint64_t>(i), opsys));
            if (p.refusal.isEmpty())
                m_linkEntries.insert((p.folders + QStringList{p.file}).join(QLatin1Char('/')));
        }
    }
}

bool Run::isSelected(const QString& name) const {
    if (m_options.include.isEmpty() && m_options.exclude.isEmpty())
        return true;
    const QByteArray utf8 = name.toUtf8();
    return (m_options.include.isEmpty() || matchesAny(m_options.include, utf8, m_options.ignoreCase)) &&
           !matchesAny(m_options.exclude, utf8, m_options.ignoreCase);
}

/// Reads what the directory says about one entry, refuses it with the reason when it cannot be extracted
/// safely, and otherwise adds it to the plan. False stops the run (cancelled).
bool Run::plan(zip_uint64_t index, int64_t left) {
    Planned entry;
    entry.index = index;
    zip_uint8_t opsys = 0;
    zip_uint32_t attr = 0;
    zip_file_get_external_attributes(m_za, index, 0, &opsys, &attr);
    const QString name = decodeEntryName(m_za, index, opsys);
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(m_za, index, 0, &st) != 0) {
        ++m_result.entries;
        fail(index, name, dataProblem(zip_get_error(m_za)), ExtractResult::Code::EntryError);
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
    if (mayExtract(index, entry, opsys, attr))
        m_plan.push_back(std::move(entry));
    return true;
}

/// Refuses, with the reason, what cannot be extracted safely or at all: unsafe names, entries below a link
/// of the archive, later entries of a name already taken, links that lead outside, encrypted entries and
/// unknown methods. Sets where the entry goes and what it becomes.
bool Run::mayExtract(zip_uint64_t index, Planned& entry, zip_uint8_t opsys, zip_uint32_t attr) {
    const QString& name = entry.info.name;
    EntryPath& path = entry.path;
    path = splitEntryName(name);
    if (!path.refusal.isEmpty()) {
        fail(index, name, path.refusal, ExtractResult::Code::Warning);
        return false;
    }
    const bool link = isLink(opsys, attr);
    if (!link && isFolderEntry(path, opsys, attr, entry.info.size)) {
        entry.kind = Planned::Kind::Folder;
        if (!path.file.isEmpty())
            path.folders.append(std::exchange(path.file, QString()));
    } else {
        entry.kind = link ? Planned::Kind::Link : Planned::Kind::File;
    }
    if (!m_options.recreateFolders) {
        if (entry.kind == Planned::Kind::Folder) {
            ++m_result.done; // nothing to make: the folder is dropped like every other
            return false;
        }
        path.folders.clear();
    }
    for (qsizetype k = 1; k <= path.folders.size() && !m_linkEntries.isEmpty(); ++k) {
        const QString through = path.folders.mid(0, k).join(QLatin1Char('/'));
        if (m_linkEntries.contains(through)) {
            fail(index, name,
                 QStringLiteral("it lies below \"%1\", a symbolic link of the archive, and nothing is written "
                                "through links")
                     .arg(shownName(through)),
                 ExtractResult::Code::Warning);
            return false;
        }
    }
    if (entry.kind != Planned::Kind::Folder && m_options.mode == ExtractOptions::Mode::Extract) {
        const QString key = (path.folders + QStringList{path.file}).join(QLatin1Char('/'));
        if (m_taken.contains(key)) {
            fail(index, name, QStringLiteral("an earlier entry of the archive has the same name, and that one is kept"),
                 ExtractResult::Code::Warning);
            return false;
        }
        m_taken.insert(key);
    }
    if (entry.info.encrypted && !m_options.password) {
        fail(index, name, QStringLiteral("it is protected by a password, and no password is asked for"),
             ExtractResult::Code::EntryError);
        return false;
    }
    if (!zip_compression_method_supported(entry.info.method, 0)) {
        fail(index, name,
             QStringLiteral("it is compressed by a method this program cannot read (method %1)").arg(entry.info.method),
             ExtractResult::Code::EntryError);
        return false;
    }
    // Unix tools store the permissions; the executable bit matters. The umask applies as for any new file.
    if (isUnixLike(opsys) && ((attr >> 16) & 0777) != 0)
        entry.mode = (attr >> 16) & 0777;
    if (entry.kind == Planned::Kind::Link && m_options.mode == ExtractOptions::Mode::Extract)
        return planLink(entry);
    return true;
}

/// A link is made only when its target, read from its own folder, stays inside the target folder and does
/// not pass through another link of the archive; the rest of the check is made when it is created, after
/// every file, against what is then on disk.
bool Run::planLink(Planned& entry) {
    constexpr uint64_t kMaxTarget = 4095;
    const QString& name = entry.info.name;
    if (entry.info.size > kMaxTarget) {
        fail(entry.index, name, QStringLiteral("it is a symbolic link whose target is too long"),
             ExtractResult::Code::Warning);
        return false;
    }
    if (entry.info.encrypted) {
        fail(entry.index, name,
             QStringLiteral("it is a symbolic link protected by a password, and such links are not made"),
             ExtractResult::Code::Warning);
        return false;
    }
    QByteArray target(static_cast<qsizetype>(entry.info.size), Qt::Uninitialized);
    {
        EntryFile file = openEntry(entry.index, entry.info);
        if (!file)
            return false;
        zip_int64_t n = zip_fread(file.get(), target.data(), entry.info.size);
        char more;
        if (n != static_cast<zip_int64_t>(entry.info.size) || zip_fread(file.get(), &more, 1) != 0) {
            fail(entry.index, name, dataProblem(zip_file_get_error(file.get())), ExtractResult::Code::EntryError);
            return false;
        }
    }
    const QString shownTarget = shownName(QFile::decodeName(target));
    const auto refuse = [&](const QString& why) {
        fail(entry.index, name, QStringLiteral("it is a symbolic link to \"%1\", %2").arg(shownTarget, why),
             ExtractResult::Code::Warning);
        return false;
    };
    if (target.contains('\0') || splitEntryName(QFile::decodeName(target)).refusal.contains(QLatin1String("control")))
        return refuse(QStringLiteral("which is not a usable name"));
    const std::optional<QStringList> resolved = foldertree::resolveInside(entry.path.folders, target);
    if (!resolved || resolved->isEmpty())
        return refuse(QStringLiteral("which lies outside the target folder"));
    for (qsizetype k = 1; k < resolved->size(); ++k) {
        const QString through = resolved->mid(0, k).join(QLatin1Char('/'));
        if (m_linkEntries.contains(through))
            return refuse(QStringLiteral("which passes through \"%1\", another link").arg(shownName(through)));
    }
    entry.linkTarget = target;
    return true;
}

/// The declared sizes of everything to be written must fit on the disk before anything is written.
bool Run::enoughSpace(const QString& target) {
    uint64_t needed = 0;
    for (const Planned& entry : m_plan)
        if (entry.kind == Planned::Kind::File)
            needed += entry.info.size;
    const std::optional<uint64_t> free = TargetFolder::freeSpace(target);
    if (!free || needed <= *free)
        return true;
    refuseArchive(ExtractResult::Code::DiskFull,
                  QStringLiteral("its files need %1 bytes, and the disk of %2 has %3 bytes free")
                      .arg(needed)
                      .arg(target)
                      .arg(*free));
    return false;
}

/// One entry a worker thread writes, and what came of it. The coordinating thread commits the entries in
/// the archive's order: it renames each finished temporary file to its place, so a run that stops (a full
/// disk, a cancel) stops at the same entry whatever the threads' timing, and entries behind it are removed.
struct Run::Job {
    int64_t cost = 0; ///< memory the job holds while it runs
    bool finished = false;
    bool skipped = false; ///< an existing file kept (no overwriting)
    ReadProblem problem;
    QByteArray temp; ///< the finished temporary file, not yet renamed
};

/// A few threads that run jobs from a queue, in the order they were put in, while memory in flight stays
/// within a budget.
class Run::Workers {
public:
    Workers(Run& run, std::vector<Job>& jobs, int count)
        : m_run(run)
        , m_jobs(jobs) {
        for (int k = 0; k < count; ++k)
            m_threads.emplace_back([this] { work(); });
    }
    ~Workers() { stop(); }
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    /// Whether another job of `cost` may be put in now.
    bool roomFor(int64_t cost) {
        const std::lock_guard lock(m_mutex);
        return m_queued < kMaxJobsAhead && (m_inFlight == 0 || m_inFlight + cost <= kMemoryInFlight);
    }
    void push(size_t k) {
        const std::lock_guard lock(m_mutex);
        m_inFlight += m_jobs[k].cost;
        ++m_queued;
        m_queue.push_back(k);
        m_wake.notify_one();
    }
    /// Waits until job `k` has finished, or `timeout` has passed; true when it has.
    bool waitFor(size_t k, std::chrono::milliseconds timeout) {
        std::unique_lock lock(m_mutex);
        return m_done.wait_for(lock, timeout, [&] { return m_jobs[k].finished; });
    }
    /// Drops the jobs not yet started and waits for the running ones.
    void stop() {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
            m_queue.clear();
            m_wake.notify_all();
        }
        for (std::thread& t : m_threads)
            t.join();
        m_threads.clear();
    }

private:
    static constexpr int kMaxJobsAhead = 256;
    static constexpr int64_t kMemoryInFlight = 192 << 20;

    void work() {
        QByteArray buffer(kBufferSize, Qt::Uninitialized);
        ScratchBuffer scratch;
        const Decompressor decompressor = makeDecompressor();
        TargetFolder folders;
        const bool writing = m_run.m_options.mode == ExtractOptions::Mode::Extract;
        if (writing)
            folders.openSame(m_run.m_target);
        for (;;) {
            size_t k = 0;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
                if (m_stopping)
                    return;
                k = m_queue.front();
                m_queue.pop_front();
            }
            m_run.runJob(m_run.m_plan[k], m_jobs[k], writing ? &folders : nullptr, decompressor.get(), buffer, scratch);
            const std::lock_guard lock(m_mutex);
            m_jobs[k].finished = true;
            m_inFlight -= m_jobs[k].cost;
            --m_queued;
            m_done.notify_all();
        }
    }

    Run& m_run;
    std::vector<Job>& m_jobs;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::deque<size_t> m_queue;
    int64_t m_inFlight = 0;
    int m_queued = 0;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

bool Run::isDirect(const Planned& entry) const {
    const CentralEntry& central = m_layout.entries[entry.index];
    return entry.kind == Planned::Kind::File && !entry.info.encrypted && central.dataOffset != 0 &&
           (central.method == ZIP_CM_STORE || central.method == ZIP_CM_DEFLATE);
}

void Run::report(const QString& current) {
    m_progress.bytesDone = std::min(m_written.load(), m_progress.bytesTotal);
    m_progress.current = current;
    m_options.job.report(m_progress);
}

void Run::execute() {
    for (const Planned& entry : m_plan)
        if (entry.kind != Planned::Kind::Folder) {
            ++m_progress.filesTotal;
            m_progress.bytesTotal += static_cast<int64_t>(entry.info.size);
        }
    std::vector<Job> jobs(m_plan.size());
    const int threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, kMaxWorkers));
    Workers workers(*this, jobs, threads);
    size_t submitted = 0;
    const auto submitAhead = [&] {
        for (; submitted < m_plan.size(); ++submitted) {
            const Planned& entry = m_plan[submitted];
            if (!isDirect(entry))
                continue;
            Job& job = jobs[submitted];
            const bool whole = entry.info.size + entry.info.compressedSize <= kWholeEntry;
            job.cost = whole ? static_cast<int64_t>(entry.info.size + entry.info.compressedSize) : 2 * kBufferSize;
            if (!workers.roomFor(job.cost))
                break;
            workers.push(submitted);
        }
    };

    std::vector<const Planned*> links;
    const auto left = [&](size_t k) { return static_cast<int64_t>(m_plan.size() - k - 1); };
    size_t k = 0;
    bool cancelled = false;
    bool stoppedEarly = false;
    for (; k < m_plan.size(); ++k) {
        const Planned& entry = m_plan[k];
        submitAhead();
        if (m_options.job.cancelled()) {
            cancelled = true;
            break;
        }
        bool goOn = true;
        if (isDirect(entry)) {
            if (submitted <= k) { // the queue was full before this entry: it goes in now
                jobs[k].cost = 0;
                workers.push(k);
                submitted = k + 1;
            }
            while (!workers.waitFor(k, std::chrono::milliseconds(100)))
                report(entry.info.name);
            goOn = commit(entry, jobs[k], left(k));
        } else if (m_options.mode == ExtractOptions::Mode::Test) {
            if (testEntry(entry))
                ++m_result.done;
        } else if (entry.kind == Planned::Kind::Folder) {
            goOn = extractFolder(entry);
        } else if (entry.kind == Planned::Kind::Link) {
            links.push_back(&entry); // after every file, so no file is written through one
        } else {
            goOn = extractFile(entry, left(k));
        }
        if (m_options.job.cancelled() || m_interrupted) {
            // An entry cut off by the cancel was removed and is not done; one that was finished stays.
            cancelled = true;
            if (!m_interrupted)
                ++k;
            break;
        }
        if (entry.kind != Planned::Kind::Folder) {
            ++m_progress.filesDone;
            report(entry.info.name);
        }
        if (!goOn) {
            ++k;
            stoppedEarly = true;
            break;
        }
    }
    workers.stop();
    // Whatever the workers finished behind the point where the run stopped is not kept.
    for (size_t j = k; j < m_plan.size(); ++j)
        if (jobs[j].finished && !jobs[j].temp.isEmpty()) {
            QString error;
            const int dirfd = m_target.folder(m_plan[j].path.folders, error);
            if (dirfd >= 0)
                unlinkat(dirfd, jobs[j].temp.constData(), 0);
        }
    if (cancelled) {
        stop(ExtractResult::Code::Cancelled, QStringLiteral("the extraction was cancelled"),
             static_cast<int64_t>(m_plan.size() - k));
        for (size_t j = k; j < m_plan.size(); ++j)
            m_result.notTried.push_back(m_plan[j].info.name);
    } else if (stoppedEarly) {
        for (size_t j = k; j < m_plan.size(); ++j)
            m_result.notTried.push_back(m_plan[j].info.name);
    }
    // Entries not tried are not counted as handled, as when the run stops while entries are read.
    m_result.entries -= static_cast<int64_t>(m_result.notTried.size());
    if (m_result.notAttempted == 0)
        for (const Planned* link : links)
            makeLink(*link);
    restoreFolderTimes();
}

/// Writes one entry on a worker thread: into a temporary file beside its place (or nowhere when testing),
/// leaving the rename to the coordinating thread.
void Run::runJob(const Planned& entry, Job& job, TargetFolder* folders, libdeflate_decompressor* decompressor,
                 QByteArray& buffer, ScratchBuffer& scratch) {
    if (m_options.job.cancelled()) {
        job.problem = {QStringLiteral("the extraction was cancelled"), false, false, true};
        return;
    }
    if (!folders) {
        job.problem = readDirect(entry, -1, decompressor, buffer, scratch);
        return;
    }
    QString error;
    const int dirfd = folders->folder(entry.path.folders, error);
    if (dirfd < 0) {
        job.problem = {error};
        return;
    }
    if (!m_options.overwrite) {
        struct stat existing {};
        if (fstatat(dirfd, QFile::encodeName(entry.path.file).constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
            job.skipped = true;
            return;
        }
    }
    int fd = -1;
    const QByteArray temp = tempNameFor(dirfd, entry.mode, fd);
    if (fd < 0) {
        job.problem = {QStringLiteral("it could not be written: %1").arg(describeError(errno)), false, false, false,
                       errno};
        return;
    }
    job.problem = readDirect(entry, fd, decompressor, buffer, scratch);
    if (job.problem.reason.isEmpty()) {
        const struct timespec times[2] = {{entry.info.mtime, 0}, {entry.info.mtime, 0}};
        futimens(fd, times);
    }
    // close() reports write errors some file systems only find at the end.
    if (::close(fd) != 0 && job.problem.reason.isEmpty())
        job.problem = {QStringLiteral("it could not be written: %1").arg(describeError(errno)), false, false, false,
                       errno};
    if (job.problem.reason.isEmpty())
        job.temp = temp;
    else
        unlinkat(dirfd, temp.constData(), 0);
}

/// An entry's data straight from the archive file: stored data copied, deflated data inflated whole into a
/// buffer of the declared size (which also bounds a bomb) or, when too large for that, as a stream.
ReadProblem Run::readDirect(const Planned& entry, int fd, libdeflate_decompressor* decompressor, QByteArray& buffer,
                            ScratchBuffer& scratch) {
    const CentralEntry& central = m_layout.entries[entry.index];
    const uint64_t at = m_layout.start + central.dataOffset;
    const uint64_t size = central.size;
    const uint64_t packed = central.compressedSize;
    const Sink sink{buffer, m_options, m_written};
    const auto cutShort = [] { return QStringLiteral("the archive ends inside its data (it is cut short)"); };
    uint64_t read = 0;
    const Pull fromFile = [&](char* into, uint64_t max) -> int64_t {
        const uint64_t n = std::min(max, packed - read);
        if (n > 0 && !readAt(m_fd, at + read, into, n))
            return -1;
        read += n;
        return static_cast<int64_t>(n);
    };
    if (central.method == ZIP_CM_STORE) {
        if (packed != size)
            return {QStringLiteral("its data does not match the archive's directory"), true};
        return pump(sink, fromFile, cutShort, fd, size, central.crc);
    }
    if (size + packed > kWholeEntry) {
        InflateStream stream(fromFile);
        return pump(
            sink, [&stream](char* into, uint64_t max) { return stream.read(into, max); },
            [&] { return stream.sourceFailed() ? cutShort() : QStringLiteral("its compressed data is damaged"); }, fd,
            size, central.crc);
    }
    // One allocation for both, kept by the worker: fresh pages for every entry cost more than inflating.
    char* in = scratch.get(packed + size);
    char* out = in + packed;
    if (!readAt(m_fd, at, in, packed))
        return {cutShort(), true};
    switch (inflateWhole(decompressor, in, packed, out, size)) {
    case InflateResult::Ok:
        break;
    case InflateResult::TooLong:
        return {QStringLiteral("its data runs longer than the archive's directory says, as a zip bomb's does"), true};
    case InflateResult::TooShort:
        return {QStringLiteral("its data does not match the archive's directory"), true};
    case InflateResult::Damaged:
        return {QStringLiteral("its compressed data is damaged"), true};
    }
    if (crc32(0, out, size) != central.crc)
        return {QStringLiteral("its data is damaged (the CRC check failed)"), true};
    if (fd < 0) {
        m_written += static_cast<int64_t>(size);
        return {};
    }
    return writeAll(sink, fd, out, size);
}

/// Puts a worker's finished entry in its place, or reports why it failed.
bool Run::commit(const Planned& entry, Job& job, int64_t left) {
    if (job.skipped || (job.problem.reason.isEmpty() && m_options.mode == ExtractOptions::Mode::Test)) {
        ++m_result.done;
        return true;
    }
    if (job.problem.cancelled) {
        m_interrupted = true;
        return true;
    }
    QString error;
    const int dirfd = job.problem.reason.isEmpty() ? m_target.folder(entry.path.folders, error) : -1;
    if (job.problem.reason.isEmpty() && dirfd < 0)
        job.problem.reason = error;
    if (job.problem.reason.isEmpty() &&
        renameat(dirfd, job.temp.constData(), dirfd, QFile::encodeName(entry.path.file).constData()) != 0) {
        const int err = errno;
        job.problem.reason = (err == EISDIR || err == ENOTEMPTY || err == EEXIST)
                                 ? QStringLiteral("a folder of the same name is in the way")
                                 : QStringLiteral("it could not be written: %1").arg(describeError(err));
        unlinkat(dirfd, job.temp.constData(), 0);
    }
    job.temp.clear();
    if (job.problem.reason.isEmpty()) {
        ++m_result.done;
        return true;
    }
    fail(entry.index, entry.info.name, job.problem.reason, ExtractResult::Code::EntryError);
    if (stopsTheRun(job.problem.err))
        return stop(job.problem.err == EROFS || job.problem.err == EIO ? ExtractResult::Code::TargetUnusable
                                                                       : ExtractResult::Code::DiskFull,
                    describeError(job.problem.err), left);
    return true;
}

bool Run::extractFolder(const Planned& entry) {
    QString error;
    if (m_target.folder(entry.path.folders, error) < 0) {
        fail(entry.index, entry.info.name, error, ExtractResult::Code::EntryError);
        return true;
    }
    if (!entry.path.folders.isEmpty()) // "./" names the target itself, whose time is the user's
        m_folderTimes.emplace_back(entry.path.folders, entry.info.mtime);
    ++m_result.done;
    return true;
}

bool Run::extractFile(const Planned& entry, int64_t left) {
    QString error;
    const int dirfd = m_target.folder(entry.path.folders, error);
    if (dirfd < 0) {
        fail(entry.index, entry.info.name, error, ExtractResult::Code::EntryError);
        return true;
    }
    if (!m_options.overwrite) {
        struct stat existing {};
        if (fstatat(dirfd, QFile::encodeName(entry.path.file).constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
            ++m_result.done;
            return true;
        }
    }
    m_lastErrno = 0;
    if (writeFile(entry, dirfd)) {
        ++m_result.done;
        return true;
    }
    if (stopsTheRun(m_lastErrno))
        return stop(m_lastErrno == EROFS || m_lastErrno == EIO ? ExtractResult::Code::TargetUnusable
                                                               : ExtractResult::Code::DiskFull,
                    describeError(m_lastErrno), left);
    return true;
}

void Run::makeLink(const Planned& entry) {
    const QString& name = entry.info.name;
    const std::optional<QStringList> resolved = foldertree::resolveInside(entry.path.folders, entry.linkTarget);
    // What is on disk now counts too: a folder on the way that is a link (made before this run, or by an
    // entry of this one) is never passed through.
    if (!resolved || m_target.passesThroughLink(resolved->mid(0, resolved->size() - 1))) {
        fail(entry.index, name,
             QStringLiteral("it is a symbolic link to \"%1\", which passes through another link")
                 .arg(shownName(QFile::decodeName(entry.linkTarget))),
             ExtractResult::Code::Warning);
        return;
    }
    QString error;
    const int dirfd = m_target.folder(entry.path.folders, error);
    if (dirfd < 0) {
        fail(entry.index, name, error, ExtractResult::Code::EntryError);
        return;
    }
    QByteArray temp;
    int err = EEXIST;
    for (int attempt = 0; err == EEXIST && attempt < 16; ++attempt) {
        temp = tempName();
        err = symlinkat(entry.linkTarget.constData(), dirfd, temp.constData()) == 0 ? 0 : errno;
    }
    const QByteArray final = QFile::encodeName(entry.path.file);
    if (err == 0 && renameat(dirfd, temp.constData(), dirfd, final.constData()) != 0) {
        err = errno;
        unlinkat(dirfd, temp.constData(), 0);
    }
    if (err != 0) {
        fail(entry.index, name,
             err == EISDIR || err == ENOTEMPTY || err == EEXIST
                 ? QStringLiteral("a folder of the same name is in the way")
                 : QStringLiteral("it could not be written: %1").arg(describeError(err)),
             ExtractResult::Code::EntryError);
        return;
    }
    const struct timespec times[2] = {{entry.info.mtime, 0}, {entry.info.mtime, 0}};
    utimensat(dirfd, final.constData(), times, AT_SYMLINK_NOFOLLOW);
    ++m_result.done;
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

/// Opens the entry's data for reading. An encrypted entry asks for the password the first time one is met,
/// and again after a wrong one, three times in all; a refusal or three wrong passwords leave every encrypted
/// entry unextracted, each named. The entry is opened before its file is made, so a wrong password leaves
/// nothing behind.
EntryFile Run::openEntry(zip_uint64_t index, const EntryInfo& info) {
    if (!info.encrypted) {
        EntryFile file(zip_fopen_index(m_za, index, 0), zip_fclose);
        if (!file)
            fail(index, info.name, dataProblem(zip_get_error(m_za)), ExtractResult::Code::EntryError);
        return file;
    }
    for (;;) {
        if (m_passwordState == PasswordState::NotAsked) {
            ++m_passwordAsks;
            const std::optional<QByteArray> given = m_options.password(m_passwordAsks, m_passwordAsks > 1);
            m_passwordState = given ? PasswordState::Given : PasswordState::Refused;
            if (given)
                m_password = *given;
        }
        if (m_passwordState == PasswordState::Refused) {
            fail(index, info.name, QStringLiteral("it is protected by a password, and none was given"),
                 ExtractResult::Code::EntryError);
            return EntryFile(nullptr, zip_fclose);
        }
        if (m_passwordState == PasswordState::Wrong) {
            fail(index, info.name, QStringLiteral("it is protected by a password, and the password given is wrong"),
                 ExtractResult::Code::EntryError);
            return EntryFile(nullptr, zip_fclose);
        }
        EntryFile file(
            zip_fopen_index_encrypted(m_za, index, isAes(index) ? ZIP_FL_COMPRESSED : 0, m_password.constData()),
            zip_fclose);
        if (file)
            return file;
        const int code = zip_error_code_zip(zip_get_error(m_za));
        if (code != ZIP_ER_WRONGPASSWD && code != ZIP_ER_NOPASSWD) {
            fail(index, info.name,
                 code == ZIP_ER_ENCRNOTSUPP ? QStringLiteral("it is encrypted by a method this program cannot read")
                                            : dataProblem(zip_get_error(m_za)),
                 ExtractResult::Code::EntryError);
            return EntryFile(nullptr, zip_fclose);
        }
        forgetPassword();
        m_passwordState = m_passwordAsks < kPasswordTries ? PasswordState::NotAsked : PasswordState::Wrong;
    }
}

void Run::forgetPassword() {
    m_password.fill('\0');
    m_password.clear();
}

/// Whether the entry is encrypted with WinZip AES. Such entries are read decrypted but still compressed and
/// inflated here: libzip 1.7 checks the CRC of AE-2 entries, which store none (their authentication code
/// protects the data instead), and so would refuse every AE-2 entry of 20 bytes or more.
bool Run::isAes(zip_uint64_t index) const {
    constexpr uint16_t kAesMethod = 99;
    return m_layout.entries[index].method == kAesMethod;
}

/// Checks a WinZip AES entry's authentication code (HMAC-SHA1 over the encrypted data, with the key derived
/// from the password by PBKDF2) against the one it stores.
bool Run::aesAuthenticates(zip_uint64_t index) {
    constexpr int kIterations = 1000;
    constexpr qsizetype kCodeSize = 10;
    const int strength = m_layout.entries[index].aesStrength;
    if (strength < 1 || strength > 3)
        return false;
    const qsizetype keySize = 8 + 8 * strength; // 16, 24 or 32 bytes
    const qsizetype saltSize = keySize / 2;
    const uint64_t rawSize = m_layout.entries[index].compressedSize;
    if (rawSize < static_cast<uint64_t>(saltSize + 2 + kCodeSize) || rawSize > (uint64_t(1) << 40))
        return false;
    // Read as stored, never to its end: libzip would check the CRC there.
    EntryFile raw(zip_fopen_index(m_za, index, ZIP_FL_ENCRYPTED), zip_fclose);
    if (!raw)
        return false;
    QByteArray salt(saltSize + 2, Qt::Uninitialized);
    if (zip_fread(raw.get(), salt.data(), static_cast<zip_uint64_t>(salt.size())) != salt.size())
        return false;
    salt.chop(2); // the password check value

    // PBKDF2-HMAC-SHA1: encryption key, authentication key, password check value.
    QByteArray derived;
    for (quint32 block = 1; derived.size() < 2 * keySize + 2; ++block) {
        QByteArray u = salt;
        u.append(static_cast<char>(block >> 24)).append(static_cast<char>(block >> 16));
        u.append(static_cast<char>(block >> 8)).append(static_cast<char>(block));
        u = QMessageAuthenticationCode::hash(u, m_password, QCryptographicHash::Sha1);
        QByteArray t = u;
        for (int k = 1; k < kIterations; ++k) {
            u = QMessageAuthenticationCode::hash(u, m_password, QCryptographicHash::Sha1);
            for (qsizetype b = 0; b < t.size(); ++b)
                t[b] = static_cast<char>(t[b] ^ u[b]);
        }
        derived += t;
    }
    QMessageAuthenticationCode mac(QCryptographicHash::Sha1, derived.mid(keySize, keySize));
    uint64_t left = rawSize - static_cast<uint64_t>(saltSize + 2 + kCodeSize);
    while (left > 0) {
        const zip_int64_t n = zip_fread(raw.get(), m_buffer.data(), std::min<uint64_t>(left, m_buffer.size()));
        if (n <= 0)
            return false;
        mac.addData(m_buffer.constData(), n);
        left -= static_cast<uint64_t>(n);
    }
    QByteArray stored(kCodeSize, Qt::Uninitialized);
    derived.fill('\0');
    return zip_fread(raw.get(), stored.data(), kCodeSize) == kCodeSize && mac.result().left(kCodeSize) == stored;
}

/// Reads the entry's whole data from `file`, writing it to `fd` (or nowhere when `fd` is -1).
ReadProblem Run::readData(const Planned& entry, zip_file_t* file, int fd) {
    const Sink sink{m_buffer, m_options, m_written};
    const auto libzipProblem = [file] { return dataProblem(zip_file_get_error(file)); };
    const auto fromLibzip = [file](char* into, uint64_t max) { return zip_fread(file, into, max); };
    if (!isAes(entry.index))
        return pump(sink, fromLibzip, libzipProblem, fd, entry.info.size, std::nullopt); // libzip checks the CRC
    const uint32_t crc = m_layout.entries[entry.index].crc;
    if (entry.info.method == ZIP_CM_STORE) {
        // libzip checks stored entries against the CRC whatever the flags; an AE-2 entry stores 0 there and so
        // fails at its end. Its authentication code, checked here instead, is what vouches for it.
        ReadProblem problem = pump(sink, fromLibzip, libzipProblem, fd, entry.info.size, std::nullopt);
        if (!problem.reason.isEmpty() && crc == 0 && problem.atEnd &&
            zip_error_code_zip(zip_file_get_error(file)) == ZIP_ER_CRC && aesAuthenticates(entry.index))
            problem = {};
        return problem;
    }
    if (entry.info.method != ZIP_CM_DEFLATE)
        return {QStringLiteral("it is compressed by a method this program cannot read with AES encryption"), false};
    InflateStream stream(fromLibzip);
    return pump(
        sink, [&stream](char* into, uint64_t max) { return stream.read(into, max); },
        [&] { return stream.sourceFailed() ? libzipProblem() : QStringLiteral("its compressed data is damaged"); }, fd,
        entry.info.size, crc != 0 ? std::optional(crc) : std::nullopt);
}

/// Until one encrypted entry has come out whole, bad data in an encrypted entry is taken for a wrong
/// password: a wrong one passes the header check of traditional encryption once in 256 tries, and then
/// only the data shows it. The password is forgotten and asked for again.
bool Run::passwordWasWrong(const Planned& entry, const ReadProblem& problem) {
    if (!entry.info.encrypted || !problem.inData || m_passwordConfirmed)
        return false;
    forgetPassword();
    m_passwordState = m_passwordAsks < kPasswordTries ? PasswordState::NotAsked : PasswordState::Wrong;
    return true;
}

bool Run::testEntry(const Planned& entry) {
    for (;;) {
        EntryFile file = openEntry(entry.index, entry.info);
        if (!file)
            return false;
        const ReadProblem problem = readData(entry, file.get(), -1);
        if (problem.cancelled) {
            m_interrupted = true;
            return false;
        }
        if (problem.reason.isEmpty()) {
            m_passwordConfirmed = m_passwordConfirmed || entry.info.encrypted;
            return true;
        }
        if (!passwordWasWrong(entry, problem)) {
            fail(entry.index, entry.info.name, problem.reason, ExtractResult::Code::EntryError);
            return false;
        }
    }
}

bool Run::writeFile(const Planned& entry, int dirfd) {
    const EntryInfo& info = entry.info;
    for (;;) {
        EntryFile file = openEntry(entry.index, info);
        if (!file)
            return false;
        QByteArray temp;
        int fd = -1;
        for (int attempt = 0; fd < 0 && attempt < 16; ++attempt) {
            temp = tempName();
            fd = openat(dirfd, temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, entry.mode);
            if (fd < 0 && errno != EEXIST)
                break;
        }
        if (fd < 0) {
            m_lastErrno = errno;
            fail(entry.index, info.name, QStringLiteral("it could not be written: %1").arg(describeError(m_lastErrno)),
                 ExtractResult::Code::EntryError);
            return false;
        }
        ReadProblem problem = readData(entry, file.get(), fd);
        file.reset();
        if (problem.err != 0)
            m_lastErrno = problem.err;
        if (problem.reason.isEmpty()) {
            const struct timespec times[2] = {{info.mtime, 0}, {info.mtime, 0}};
            futimens(fd, times);
        }
        // close() reports write errors some file systems only find at the end.
        if (::close(fd) != 0 && problem.reason.isEmpty()) {
            m_lastErrno = errno;
            problem = {QStringLiteral("it could not be written: %1").arg(describeError(m_lastErrno)), false};
        }
        const QByteArray final = QFile::encodeName(entry.path.file);
        if (problem.reason.isEmpty() && renameat(dirfd, temp.constData(), dirfd, final.constData()) != 0) {
            m_lastErrno = errno;
            problem.reason = (m_lastErrno == EISDIR || m_lastErrno == ENOTEMPTY || m_lastErrno == EEXIST)
                                 ? QStringLiteral("a folder of the same name is in the way")
                                 : QStringLiteral("it could not be written: %1").arg(describeError(m_lastErrno));
        }
        if (problem.reason.isEmpty()) {
            m_passwordConfirmed = m_passwordConfirmed || info.encrypted;
            return true;
        }
        unlinkat(dirfd, temp.constData(), 0);
        if (problem.cancelled) {
            m_interrupted = true;
            return false;
        }
        if (!passwordWasWrong(entry, problem)) {
            fail(entry.index, info.name, problem.reason, ExtractResult::Code::EntryError);
            return false;
        }
    }
}

} // namespace

ExtractResult extractArchive(const QString& archive, const QString& target, const ExtractOptions& options) {
    ExtractResult result;
    Run run(options, result);
    run.run(archive, target);
    run.finish();
    return result;
}

QString failureReport(const QString& archive, const QString& target, const ExtractResult& result, int maxListed) {
    if (result.complete())
        return {};
    if (result.archiveProblem.isEmpty() || result.notAttempted > 0) {
        QString text = QStringLiteral("The archive %1 was not fully extracted to %2.\n\n").arg(archive, target);
        if (result.notAttempted > 0) {
            text += QStringLiteral("The extraction stopped: %1. %2 of %3 entries were not tried")
                        .arg(result.archiveProblem)
                        .arg(result.notAttempted)
                        .arg(result.entries + result.notAttempted);
            QStringList shown;
            for (qsizetype k = 0; k < result.notTried.size() && k < maxListed; ++k)
                shown << shownName(result.notTried[k]);
            if (result.notTried.size() > maxListed)
                shown << QStringLiteral("and %1 more").arg(result.notTried.size() - maxListed);
            text += shown.isEmpty() ? QStringLiteral(".\n")
                                    : QStringLiteral(": %1.\n").arg(shown.join(QStringLiteral(", ")));
        }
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
            text += shownName(f.name) + QStringLiteral(": ") + f.reason + QLatin1Char('\n');
        }
        return text.trimmed();
    }
    if (archive.isEmpty())
        return QStringLiteral("Nothing was extracted: %1.").arg(result.archiveProblem);
    return QStringLiteral("Nothing was extracted from %1 to %2: %3.").arg(archive, target, result.archiveProblem);
}

} // namespace unzip
