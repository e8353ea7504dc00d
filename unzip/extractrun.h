// SPDX-License-Identifier: MIT
#pragma once

// The extraction run behind extractArchive, shared by the files that implement it: extract.cpp reads the
// archive, plans the entries and makes folders and links; extractworkers.cpp writes stored and deflated
// entries on worker threads; extractdata.cpp reads entries through libzip (encrypted ones, other methods)
// and holds the data helpers both use. Not for use outside unzip/.

#include "base/jobcontrol.h"
#include "unzip/entryname.h"
#include "unzip/extract.h"
#include "unzip/inflate.h"
#include "unzip/targetfolder.h"
#include "unzip/ziplayout.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <sys/types.h>
#include <utility>
#include <vector>
#include <zip.h>

namespace unzip {

class ArchiveReader;

namespace detail {

using Archive = std::unique_ptr<zip_t, decltype(&zip_discard)>;
using EntryFile = std::unique_ptr<zip_file_t, decltype(&zip_fclose)>;

constexpr qsizetype kBufferSize = 1 << 20;
constexpr int kPasswordTries = 3;
constexpr unsigned kMaxWorkers = 8;
/// Entries up to this size (compressed and uncompressed together) are inflated whole, in memory.
constexpr uint64_t kWholeEntry = 64 << 20;

/// libzip's error for an entry's data, in plain words.
QString dataProblem(zip_error_t* error);
/// An entry's name as the user knows it (see the rules where it is defined).
QString decodeEntryName(zip_t* za, zip_uint64_t index, zip_uint8_t opsys);
/// Errors after which no later entry can be written either.
bool stopsTheRun(int err);
/// A name for a file being written, hidden and unlikely to be taken.
QByteArray tempName();
/// Creates a new temporary file in `dirfd` with `mode`; `fd` is -1 (errno set) when none could be made.
QByteArray tempNameFor(int dirfd, mode_t mode, int& fd);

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

/// Writes `size` bytes to `fd` in blocks, through the writing seam, checking the cancel flag between them.
ReadProblem writeAll(const Sink& sink, int fd, const char* data, size_t size);
/// Moves an entry's uncompressed data from `pull` to `fd` (or nowhere when `fd` is -1), checking `crc` when
/// given. Never more than the declared `size` is written: data that runs longer is damaged, and the reading
/// stops there.
ReadProblem pump(const Sink& sink, const Pull& pull, const std::function<QString()>& pullProblem, int fd, uint64_t size,
                 std::optional<uint32_t> crc);

/// One extraction (or test, or listing) of one archive: reads the archive's layout and directory, plans
/// every entry (refusing the unsafe ones with their reasons), then writes the plan and reports.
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

} // namespace detail
} // namespace unzip
