// SPDX-License-Identifier: MIT
#pragma once

#include "base/jobcontrol.h"

#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <sys/types.h>

/// The zip engine: makes one archive from files, folders and patterns. Each run owns its state and its
/// messages; nothing is kept between runs. The C-style library interface (zip32.h) is a thin adapter over
/// it.
///
///     zipengine::Request request;
///     request.archive = "/home/ann/Backup/Photos";        // ".zip" is added
///     request.names = {"/home/ann/Photos/*.*"};
///     const zipengine::Result result = zipengine::makeArchive(request, [](const QString& line) { log(line); });
///     if (!result.ok())
///         show(result.messages.join('\n'));
namespace zipengine {

/// Result codes, as the command-line zip tools number them.
enum Code : int32_t {
    ZE_OK = 0,     ///< archive written
    ZE_FORM = 3,   ///< the file at the archive's path is not a zip archive
    ZE_MEM = 4,    ///< out of memory
    ZE_LOGIC = 5,  ///< the library was used before ZpInit, or libzip failed inside
    ZE_ABORT = 9,  ///< cancelled: nothing written
    ZE_NONE = 12,  ///< nothing to do: no name matched a file or folder
    ZE_WRITE = 14, ///< the archive could not be written
    ZE_CREAT = 15, ///< the archive could not be created there
    ZE_PARMS = 16, ///< a bad argument (no archive name, a missing root folder)
    ZE_OPEN = 18,  ///< a file or folder that was asked for could not be read
};

/// Receives every line the engine prints ("  adding: a.txt", "zip error: ..."), without a line end, on the
/// thread that runs makeArchive, in order.
using MessageSink = std::function<void(const QString& line)>;

/// Points where tests step into a run; empty in the program.
struct Seams {
    /// Runs between the scan and the first look at the files it found, as if the user changed them then.
    std::function<void()> afterScan;
    /// Runs after the files were looked at, just before the archive is written.
    std::function<void()> beforeWrite;
    /// Reads a file like ::pread (count, or -1 with errno set); empty: ::pread. May run on any thread.
    std::function<ssize_t(int fd, void* into, std::size_t length, off_t offset)> read;
};

/// What to zip, and how.
struct Request {
    /// Where the archive goes; a relative path is taken from the root folder. A name without an extension
    /// gets ".zip", as the command-line zip tools do.
    QString archive;
    /// Relative names (and a relative archive path) are taken from this folder; empty: the current folder.
    QString rootFolder;
    /// Files, folders and patterns whose last component holds wildcards ("*", "?", "[...]"); "*.*" matches
    /// every name, with or without a dot.
    QStringList names;
    bool recurse = false; ///< a matched folder also brings everything below it
    bool update = false;  ///< keep the entries of an existing archive, replacing those zipped again
    int level = 6;        ///< 0 stores; 1 to 9 deflate (fast to small); anything else: 6
    /// Every file entry is encrypted with AES-256 (WinZip AES), under the password `password` gives.
    bool encrypt = false;
    /// Asked once, on the thread that runs makeArchive, before the scan, when `encrypt` is set. An empty
    /// answer (or no function) declines: the run fails and no archive is made. The text is used as UTF-8.
    /// The engine keeps the password only until the archive is written and puts it nowhere else.
    std::function<QString()> password;
    /// Progress (bytes and files done of the totals, and the file being written) is reported to it on the
    /// thread that runs makeArchive: while the scan lists folders (totals not known yet, the folder as the
    /// current name), once the files are known, and then as each file starts, as each block is handed on
    /// and as each file ends. Its cancel flag is looked at between blocks, files and folders:
    /// a cancelled run ends with ZE_ABORT, makes no archive and leaves an existing one as it was.
    JobControl job;
    Seams seams;
};

/// The outcome of one run.
struct Result {
    int32_t code = ZE_OK;       ///< a Code: ZE_OK when the archive was written
    QStringList messages;       ///< every line printed, in order, as the sink received them
    int64_t entriesWritten = 0; ///< entries the archive holds from this run (files and folders)

    bool ok() const { return code == ZE_OK; }
};

/// Writes the archive the request describes.
///
/// What it stores: entry names relative to the root folder ("/" separators, UTF-8, an absolute name without
/// its leading "/"); each file with its modification time and Unix permissions, deflated at the request's
/// level; each matched folder under which nothing else is stored, as a folder entry; Zip64 fields where a
/// size, an offset or the number of entries needs them. A link to a folder is not followed; a link to a file
/// stores the file it led to when the scan found it.
///
/// What it reads: only the files the scan found. A file whose place holds something else when it is read
/// (a FIFO, a device, a link, another file) is left out with a warning and never read; a file is read up
/// to the size the scan found, and one that grew or shrank meanwhile is named in a warning (the archive
/// holds what was read, with its own size and CRC).
///
/// The archive is written to a temporary file beside it and renamed into place when complete, so a failed
/// run changes nothing on disk; a file at the archive's path that is not a zip archive is never replaced.
Result makeArchive(const Request& request, const MessageSink& sink = {});

} // namespace zipengine
