// SPDX-License-Identifier: MIT
#pragma once

#include "base/jobcontrol.h"

#include <QString>
#include <functional>

class CGZipFiles;

/// Adds one "*.*" pattern per folder of the tree at `sourceFolder` to `set`: the source folder first (its
/// path, "/" and "*.*", also when it is "/"), then each of its folders followed by the whole tree below it,
/// in name order (pre-order). For the tree R with A (holding A1, which holds A11, and A2) and B:
///
///     R/*.*  R/A/*.*  R/A/A1/*.*  R/A/A1/A11/*.*  R/A/A2/*.*  R/B/*.*
///
/// Links to folders are not followed, so a link back up the tree cannot make the walk endless. A folder
/// that cannot be listed ends the walk with AppError 76 "Path not found" or 70 "Permission denied".
void CollectFolderTree(CGZipFiles& set, const QString& sourceFolder);

/// What both zip commands do with a folder: a fresh set named `archive` (no update), one pattern per folder
/// of the tree at `folder`, then MakeZipFile. Returns the library's code; on a code other than 0 the
/// library's messages are in `messages`. Errors of the walk and the set pass on as AppError.
int zipFolderTree(const QString& archive, const QString& folder, QString& messages);

/// What a zip command may ask of zipFolderTree beyond its defaults.
struct ZipFolderOptions {
    /// Every file entry encrypted with AES-256 (the set's Encrypted), under the password `password` gives.
    bool encrypt = false;
    /// Asked once, on the thread that runs zipFolderTree, before the files are looked at. Empty
    /// text declines: the code is not 0, the messages say so and no archive is made.
    std::function<QString()> password;
    /// Progress of the zip (once the folders are collected), on the thread that runs zipFolderTree; its
    /// cancel flag stops the run between blocks: the code is then 9 (ZE_ABORT), the messages end with
    /// "zip error: cancelled", no archive is made and an existing one is left as it was.
    JobControl job;
    /// Each text the library prints, as it prints it, on the thread that runs zipFolderTree (the
    /// messages hold them all at the end when the code is not 0).
    std::function<void(const QString&)> printed;
};

/// zipFolderTree with `options`.
int zipFolderTree(const QString& archive, const QString& folder, QString& messages, const ZipFolderOptions& options);
