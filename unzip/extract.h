// SPDX-License-Identifier: MIT
#pragma once

#include "base/jobcontrol.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>
#include <sys/types.h>
#include <vector>

namespace unzip {

/// One entry of an archive, as it is read or listed.
struct EntryInfo {
    QString name;      ///< decoded: UTF-8 when flagged, else CP437 (see decodeEntryName)
    uint64_t size = 0; ///< uncompressed
    uint64_t compressedSize = 0;
    int32_t method = 0; ///< ZIP_CM_*
    uint32_t crc = 0;
    int64_t mtime = 0; ///< seconds since 1970, UTC
    bool encrypted = false;
};

/// An entry that was not extracted, and why, in plain words.
struct EntryFailure {
    QString name;
    QString reason;
};

struct ExtractOptions {
    enum class Mode { Extract, Test, List };
    Mode mode = Mode::Extract;
    bool recreateFolders = true; ///< false: every file goes straight into the target folder
    bool overwrite = true;       ///< false: existing files are kept and the entry is skipped
    /// Entry names (wildcards allowed) to handle; empty: all. Names in `exclude` are left out.
    QStringList include;
    QStringList exclude;
    bool ignoreCase = false; ///< for matching `include` and `exclude`
    /// Called before each entry that is handled; returning false stops the run (cancel).
    std::function<bool(const EntryInfo&)> onEntry;
    /// Gives the password of the archive's encrypted entries (WinZip AES-128/192/256 and traditional PKWARE
    /// encryption). Asked once, when the first encrypted entry is met, and again after a wrong password
    /// (`lastWasWrong`), three times in all; `attempt` counts from 1. std::nullopt means the user cancelled:
    /// the encrypted entries are then named as not extracted, and the others are extracted. The password is
    /// kept for this run only and wiped when it ends. Called on the thread that runs the extraction. Empty:
    /// encrypted entries are refused without asking.
    std::function<std::optional<QByteArray>(int attempt, bool lastWasWrong)> password;
    /// Writes `size` bytes to `fd` like ::write (count or -1 with errno). The seam tests use to make a
    /// write fail part-way; empty means ::write. Called from several threads at once.
    std::function<ssize_t(int fd, const void* data, size_t size)> write;
    /// Progress (bytes and files done of the totals to write, the entry being waited for), reported from the
    /// thread that runs the extraction after each entry and every tenth of a second meanwhile; and the cancel
    /// flag, checked between blocks of data and between entries. A cancelled run removes the entry in progress,
    /// keeps the finished ones, and names the rest in ExtractResult::notTried.
    JobControl job;
};

/// The outcome of one run. The run is complete when the archive was read and every handled entry was
/// extracted (or tested, or listed).
struct ExtractResult {
    enum class Code {
        Ok,
        Warning,        ///< entries refused for their names, as duplicates, or links that lead outside
        EntryError,     ///< entries damaged, encrypted or not writable
        ArchiveMissing, ///< no archive given, or it does not exist
        NotZip,         ///< not a zip archive, or truncated
        Damaged,        ///< the archive's layout is damaged (overlapping entries, more than one directory)
        TargetUnusable, ///< the target folder cannot be opened or made
        DiskFull,       ///< the files do not fit on the disk (checked first), or it filled up
        BadOptions,
        Cancelled,
    };
    Code code = Code::Ok;
    QString archiveProblem; ///< not empty: nothing (more) could be read, in plain words
    int64_t entries = 0;    ///< entries handled (after include/exclude)
    int64_t done = 0;       ///< of those, extracted (tested, listed)
    std::vector<EntryFailure> failures;
    int64_t notAttempted = 0; ///< entries left when the run stopped early (disk full, cancel)
    QStringList notTried;     ///< their names, in the archive's order

    bool complete() const { return archiveProblem.isEmpty() && failures.empty() && notAttempted == 0; }
};

/// Extracts every entry of `archive` into `target` (made when missing), safely:
/// - the archive's layout is checked first: entries whose bytes overlap, or a second directory that could be
///   meant (a decoy), make the whole archive count as damaged, and nothing is written; libzip must read the
///   same directory, entry by entry;
/// - archives with data in front (self-extractors, scripts with an archive appended) are read from where
///   the zip part starts; Zip64 archives too;
/// - the declared sizes of all files must fit on the disk before anything is written;
/// - names that are absolute, start with a drive letter, contain ".." or control characters are refused,
///   never written elsewhere; "\" separates folders; a later entry of a name already taken is refused and
///   the first one kept;
/// - symbolic links are made after every file, and only when their target, read from the link's folder,
///   stays inside the target folder without passing through another link; entries below a link entry are
///   refused; an existing link inside the target is never followed;
/// - each file is written under a temporary name beside its place and renamed over the old file only
///   when its data is complete and its CRC checks, so a damaged, truncated or encrypted entry, a full
///   disk or an unwritable folder leaves the old file (or nothing) behind, never a broken one; an entry
///   whose data runs past its declared size is stopped there and fails as damaged;
/// - modification times, and permissions (the executable bit) stored by Unix tools, are restored; an empty
///   entry marked as a folder by its MS-DOS attribute alone is a folder.
ExtractResult extractArchive(const QString& archive, const QString& target, const ExtractOptions& options = {});

/// The failure report for the user: which archive, which entries, and why. Empty when `result` is
/// complete. At most `maxListed` entries are named; the rest are counted.
///
/// Example: "The archive /a/b.zip was not fully extracted to /t.\n\n1 of 3 entries could not be
/// extracted:\n../x: its name contains \"..\", which would lead outside the target folder"
QString failureReport(const QString& archive, const QString& target, const ExtractResult& result, int maxListed = 10);

} // namespace unzip
