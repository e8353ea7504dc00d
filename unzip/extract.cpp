// SPDX-License-Identifier: MIT
#include "unzip/extract.h"

#include "base/foldertree.h"
#include "unzip/archivereader.h"
#include "unzip/extractrun.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace unzip {

namespace detail {

namespace {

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

struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
};

} // namespace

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

} // namespace detail

ExtractResult extractArchive(const QString& archive, const QString& target, const ExtractOptions& options) {
    ExtractResult result;
    detail::Run run(options, result);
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
