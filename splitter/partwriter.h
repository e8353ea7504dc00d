// SPDX-License-Identifier: MIT
#pragma once

#include "splitter/splitplan.h"

#include <QFile>
#include <QString>
#include <functional>
#include <memory>

/// The part writer: copies a confirmed plan's byte ranges into numbered part files and writes the join
/// scripts beside them.
namespace split {

/// Bytes copied per read and write.
inline constexpr qint64 kPartBufferSize = 64001;

/// Makes the (unopened) file a part is written to. The default is a plain QFile; tests pass a file that
/// fails after N bytes or one that only records what it is given.
using TargetFactory = std::function<std::unique_ptr<QFile>(const QString& path)>;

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

/// Copies source positions `first` through `last` (from 1, both included) into a new file `target`,
/// replacing any earlier file of that name, through one buffer of kPartBufferSize bytes. False when the
/// source cannot be read that far or the target cannot be created or written; what was written stays.
bool writepart(const QString& source, const QString& target, qint64 first, qint64 last,
               const TargetFactory& makeTarget = {});

/// One split run: the plan, the source path (`openfile`) and the destination path (`savefile`).
struct SplitJob {
    Plan plan;
    QString sourcePath;
    QString destinationPath;
};

/// What a successful run leaves: the names the delete option reads and the folder that holds the files.
struct SplitOutcome {
    QString partname;
    QString sourcename;
    QString folder;
};

/// Progress of a run. Before each part: `starting` with the part's number (from 1) and the count; after
/// each part: `written` with the same. Parts are written strictly in index order.
struct SplitProgress {
    std::function<void(qint64 part, qint64 count)> starting;
    std::function<void(qint64 part, qint64 count)> written;
};

/// splitfile: writes every part of the plan as `partname` + "." + index into the destination's folder,
/// then the join scripts named after the source. Nothing when any step fails (the files written before
/// the failure stay). A part that would replace the source itself is a failure before anything is written.
std::optional<SplitOutcome> splitfile(const SplitJob& job, const SplitProgress& progress = {},
                                      const TargetFactory& makeTarget = {});

} // namespace split
