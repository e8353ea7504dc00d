// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

/// The work folder "ary": the copies of the working set and the files of an opened archive. It lives in
/// the user's own application data folder, exists while the program runs and is removed at exit.
namespace workfolder {

/// The per-user location: <app data>/ary.
QString defaultPath();

/// Creates `path` and any missing parents. Fails, like the original "createfolder", when `path` already
/// exists or cannot be made.
bool create(const QString& path);

/// Removes everything inside `path` (files, folders, links), never following a link out of it.
/// `path` itself stays. Returns false when something could not be removed.
bool empty(const QString& path);

/// Removes `path` and everything below it, never following a link out of it.
bool remove(const QString& path);

} // namespace workfolder
