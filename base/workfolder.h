// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <memory>

class QLockFile;

/// The work folder "ary": the copies of the working set and the files of an opened archive. It lives in
/// the user's own application data folder, exists while the program runs and is removed at exit. It is
/// the program's own: readable by its user alone, and never a link (a link at its place is never followed).
namespace workfolder {

/// The per-user location: <app data>/ary.
QString defaultPath();

/// Makes `path` an empty folder of mode 0700 for a new run: creates it with any missing parents, or
/// empties what a run that ended without Exit left there. A link at its place is removed as a link and a
/// folder made instead. Returns false when the folder cannot be had.
bool prepare(const QString& path);

/// Removes everything inside `path` (files, folders, links), never following a link out of it. `path`
/// itself stays. Returns false when something could not be removed, or when `path` is a link.
bool empty(const QString& path);

/// Removes `path` and everything below it, never following a link out of it; a link at `path` is removed
/// as a link.
bool remove(const QString& path);

/// The claim of one running copy of the program on its work folder: a lock file beside the folder. A
/// claim left by a copy that ended without Exit (a crash, a kill) is taken over.
class Owner {
public:
    explicit Owner(const QString& folder);
    ~Owner();
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;

    /// Takes the claim; false when another running copy holds it.
    bool claim();
    /// Gives the claim up (at Exit, before the program ends at once).
    void release();

private:
    std::unique_ptr<QLockFile> m_lock;
};

} // namespace workfolder
