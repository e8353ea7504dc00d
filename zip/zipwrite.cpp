// SPDX-License-Identifier: MIT
// The engine's writing: each file goes to libzip as a source, deflated ahead on every core where it is
// large enough to be worth it, and libzip writes the archive through its own file (archivefile.h).
#include "zip/archivefile.h"
#include "zip/zipenginerun.h"

#include <QFile>
#include <algorithm>
#include <cerrno>

namespace zipengine::detail {

namespace {

using Archive = std::unique_ptr<zip_t, decltype(&zip_discard)>;

/// The indexes libzip will give the entries: an existing entry's for a name the archive holds (when it is
/// updated), the next free one for each other.
std::vector<zip_int64_t> foreseenIndexes(zip_t* za, const std::vector<zipscan::Entry>& entries, bool update) {
    std::vector<zip_int64_t> indexes(entries.size(), -1);
    zip_int64_t next = zip_get_num_entries(za, 0);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const zip_int64_t existing = update ? zip_name_locate(za, entries[i].name.constData(), 0) : -1;
        indexes[i] = existing >= 0 ? existing : next++;
    }
    return indexes;
}

int cancelledByJob(zip_t* /*archive*/, void* job) {
    return static_cast<const JobControl*>(job)->cancelled() ? 1 : 0;
}

} // namespace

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
    } else if (!addFile(za, entry, failure, index)) {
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

/// What a file's source tells this run: the file's name as libzip starts on it, warnings, progress, and
/// whether the user cancelled.
FileSourceHooks Run::hooksFor(const zipscan::Entry& entry) {
    const QString name = QString::fromUtf8(entry.name);
    FileSourceHooks hooks;
    hooks.opening = [this, name] {
        say(QStringLiteral("  adding: ") + name);
        m_progress.current = name;
        report();
    };
    hooks.say = [this](const QString& line) { say(line); };
    hooks.progress = [this](int64_t bytes) {
        m_progress.bytesDone += bytes;
        report();
    };
    hooks.finished = [this] {
        ++m_progress.filesDone;
        report();
    };
    if (m_request.job.cancel)
        hooks.cancelled = [this] { return m_request.job.cancelled(); };
    hooks.read = m_request.seams.read ? &m_request.seams.read : nullptr;
    return hooks;
}

bool Run::deflatesAhead(const zipscan::Entry& entry) const {
    return !entry.folder && m_password.isEmpty() && m_request.level != 0 && entry.size > 0;
}

/// Adds one file. Deflated files are read and deflated on every core ahead of libzip (DeflatePipeline),
/// which copies the deflated bytes as they are. libzip itself compresses and encrypts what is to be
/// encrypted (AES needs libzip's own writing), stores what is to be stored, and stores an empty file.
bool Run::addFile(zip_t* za, const zipscan::Entry& entry, ReadFailure& failure, zip_int64_t& index) {
    const int level = m_request.level >= 0 && m_request.level <= 9 ? m_request.level : 6;
    PipelineSeat* seat = m_seatOf[m_current];
    zip_source_t* source = seat ? makeDeflatedSource(za, entry, failure, hooksFor(entry), *seat)
                                : makeFileSource(za, entry, failure, hooksFor(entry));
    index = source ? zip_file_add(za, entry.name.constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) : -1;
    if (source && index < 0)
        zip_source_free(source);
    if (index < 0)
        return false;
    m_indexOf[m_current] = index;
    const zip_int32_t method = level == 0 ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
    // libzip's own default is level 9; the zip tools' default, 6, is much faster for nearly the same size.
    // For a file deflated ahead, the method tells libzip the bytes need nothing more.
    const auto deflateLevel = static_cast<zip_uint32_t>(level == 0 ? 6 : level);
    if (zip_set_file_compression(za, static_cast<zip_uint64_t>(index), method, deflateLevel) < 0)
        return false;
    // libzip keeps its own copy of the password until the archive is closed.
    return m_password.isEmpty() ||
           zip_file_set_encryption(za, static_cast<zip_uint64_t>(index), ZIP_EM_AES_256, m_password.constData()) == 0;
}

/// libzip writes its entries in the order of their indexes: the order they were added, except that an
/// entry replacing one of an existing archive keeps that one's place. The pipeline deflates the files in
/// that order, and starts before libzip has the entries, which takes a while for many files: the indexes
/// are foreseen here (`indexes`, by entry; -1 where not known) and checked once libzip has given them.
void Run::startDeflating(const std::vector<zipscan::Entry>& entries, const std::vector<zip_int64_t>& indexes) {
    m_pipeline.reset();
    std::vector<std::pair<zip_int64_t, std::size_t>> order; // index, entry
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (m_seatOf[i])
            order.emplace_back(indexes[i], i);
    }
    if (order.empty())
        return;
    std::sort(order.begin(), order.end());
    std::vector<zipscan::Entry> files;
    files.reserve(order.size());
    for (const auto& [index, entry] : order)
        files.push_back(entries[entry]);
    DeflatePipeline::Settings settings;
    settings.level = m_request.level >= 1 && m_request.level <= 9 ? m_request.level : 6;
    settings.read = m_request.seams.read ? &m_request.seams.read : nullptr;
    m_pipeline = std::make_unique<DeflatePipeline>(std::move(files), settings);
    for (std::size_t k = 0; k < order.size(); ++k)
        *m_seatOf[order[k].second] = PipelineSeat{m_pipeline.get(), k};
    m_pipeline->start();
}

/// The archive opened through its own source (archivefile.h), which writes it through a buffer.
zip_t* Run::openForWriting(int flags, int& code) {
    zip_error_t error;
    zip_error_init(&error);
    zip_t* za = nullptr;
    if (zip_source_t* source = makeArchiveSource(m_localArchive, &error)) {
        za = zip_open_from_source(source, flags, &error);
        if (!za)
            zip_source_free(source);
    }
    code = zip_error_code_zip(&error);
    zip_error_fini(&error);
    return za;
}

int32_t Run::write(const std::vector<zipscan::Entry>& entries) {
    int code = 0;
    const int flags = m_request.update ? ZIP_CREATE : ZIP_CREATE | ZIP_TRUNCATE;
    // The sources use the pipeline until libzip frees them, so the archive goes before the pipeline.
    struct Discard {
        std::unique_ptr<DeflatePipeline>& pipeline;
        ~Discard() { pipeline.reset(); }
    } discardPipelineLast{m_pipeline};
    Archive za(openForWriting(flags, code), zip_discard);
    if (!za) {
        say(QStringLiteral("zip error: cannot open %1: %2").arg(m_archive, libzipError(code)));
        return ZE_CREAT;
    }
    // Between the entries libzip copies from an existing archive is where a cancelled update stops.
    if (m_request.job.cancel)
        zip_register_cancel_callback_with_state(za.get(), cancelledByJob, nullptr,
                                                const_cast<JobControl*>(&m_request.job));
    m_seats.clear();
    m_seatOf.assign(entries.size(), nullptr);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (deflatesAhead(entries[i])) {
            m_seats.push_back(std::make_unique<PipelineSeat>());
            m_seatOf[i] = m_seats.back().get();
        }
    }
    const std::vector<zip_int64_t> foreseen = foreseenIndexes(za.get(), entries, m_request.update);
    startDeflating(entries, foreseen);
    ReadFailure failure;
    m_indexOf.assign(entries.size(), -1);
    for (m_current = 0; m_current < entries.size(); ++m_current) {
        if (!addEntry(za.get(), entries[m_current], failure)) {
            say(nothingWritten(m_archive, m_exists));
            return ZE_LOGIC;
        }
    }
    // Foreseen wrong, the pipeline would deflate in another order than libzip writes: it starts again.
    bool foreseenRight = true;
    for (std::size_t i = 0; i < entries.size(); ++i)
        foreseenRight = foreseenRight && (!m_seatOf[i] || m_indexOf[i] == foreseen[i]);
    if (!foreseenRight)
        startDeflating(entries, m_indexOf);
    report();
    if (m_request.job.cancelled())
        return ZE_ABORT;
    if (zip_close(za.get()) != 0) {
        if (m_request.job.cancelled())
            return ZE_ABORT;
        return closeFailed(za.get(), failure);
    }
    static_cast<void>(za.release()); // zip_close freed it, and with it every source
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

} // namespace zipengine::detail
