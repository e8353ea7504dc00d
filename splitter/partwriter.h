// SPDX-License-Identifier: MIT
#pragma once

#include "base/jobcontrol.h"
#include "splitter/joinscript.h"
#include "splitter/safefile.h"
#include "splitter/splitplan.h"

#include <QString>
#include <functional>
#include <optional>

/// The part writer: copies a confirmed plan's byte ranges into numbered part files, hashing them on a
/// second thread as they are written, and writes the checksum file and the join scripts beside them.
namespace split {

/// Bytes copied per read and write.
inline constexpr qint64 kPartBufferSize = 64001;

/// The bare name of a path: what follows its last "\" or "/" (the whole text when there is none), every
/// blank turned into "_". Both separators count so the name is bare on every platform.
/// Example: "D:\out\my part" gives "my_part"; "/tmp/annual report.doc" gives "annual_report.doc";
/// "D:\out\" and "" give "".
/// The zip commands' zipnames::GetFilename (zip/zipnames.h) differs: it cuts at "/" only and keeps blanks.
QString GetFilename(const QString& tempname);

/// The folder the parts and the join scripts of a destination path go into: the path up to and including
/// its last "\" or "/" (the same separators GetFilename cuts at), the current directory when it has none.
/// Example: "/tmp/out/rep" and "/tmp/out/" give "/tmp/out/"; "rep" gives the current directory.
QString destinationFolder(const QString& destinationPath);

/// Copies source positions `first` through `last` (from 1, both included) into `target`, created anew
/// without following a link at its place, through one buffer of kPartBufferSize bytes. False when the
/// source cannot be read that far or the target cannot be created or written; what was written stays.
bool writepart(const QString& source, const QString& target, qint64 first, qint64 last,
               const TargetFactory& makeTarget = {});

/// One split run: the plan, the source path (`openfile`) and the destination path (`savefile`).
struct SplitJob {
    Plan plan;
    QString sourcePath;
    QString destinationPath;
};

/// What a successful run leaves: the names the delete option reads, the folder that holds the files,
/// every part's size, and what became of the scripts.
struct SplitOutcome {
    QString partname;
    QString sourcename;
    QString folder;
    std::vector<qint64> sizes;
    ScriptsWritten scripts;

    ScriptParts scriptParts() const { return {partname, sourcename, sizes}; }
};

/// How a run ended.
enum class RunEnd { Done, Failed, Cancelled };

/// What splitfile gives back. It reads like an optional outcome: true, with the outcome behind ->, only
/// when the run is done.
struct SplitResult {
    RunEnd end = RunEnd::Failed;
    SplitOutcome outcome;

    explicit operator bool() const { return end == RunEnd::Done; }
    const SplitOutcome* operator->() const { return &outcome; }
    const SplitOutcome& operator*() const { return outcome; }
};

/// Where tests reach into a run: the part files' objects (to fail a write after N bytes) and the shell
/// script's executable bit (to fail setting it).
struct SplitIo {
    TargetFactory makeTarget;
    MakeExecutable makeExecutable;
};

/// The first file of the run (a part, the checksum file or a script) that would be the source itself, by
/// path or as a hard link of it (same device and inode); nothing when there is none.
/// Example: source "/d/x.1" and destination "/d/x" give "/d/x.1".
std::optional<QString> sourceClash(const SplitJob& job);

/// The refusal the window shows for such a clash, marking and focusing the destination box:
/// "The split would write 'x.1' over the source file itself." and "SPLITTING CAN NOT BE DONE.".
Refusal sourceClashRefusal(const QString& clash);

/// splitfile: writes every part of the plan as `partname` + "." + index into the destination's folder,
/// then the checksum file `partname` + ".sha256" and the join scripts named after the source. Failed when
/// any step fails (the files written before the failure stay). A destination whose files would include the
/// source itself (by path, or as a hard link of it) fails before anything is written.
///
/// Progress goes to `control` in bytes and parts (files), with the part's name as `current`: once as each
/// part starts (filesDone = its index), after every block, and once as it ends (filesDone = index + 1);
/// totals are the source's length and the part count. Parts are written strictly in index order.
/// `control` is asked between blocks whether to stop; a cancelled run removes every part it wrote, writes
/// no checksum file and no scripts, and ends Cancelled. Once the scripts are being written it no longer
/// stops. Runs on any thread; it touches no widget.
SplitResult splitfile(const SplitJob& job, const JobControl& control = {}, const SplitIo& io = {});

/// The success message's lines joined by CR LF. With a batch file and an executable shell script it is
/// exactly successText(partcount, sourcename); without a batch file the first line says why and the
/// second points to Join and the shell script; an unset executable bit adds a line on running it with sh.
QString successText(const SplitOutcome& outcome);

} // namespace split
