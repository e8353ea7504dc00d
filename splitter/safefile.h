// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <sys/types.h>

/// Creating the splitter's files without following what lies at their place, and telling whether two
/// names are one file.
namespace split {

/// A file's identity: its device and inode. Two names with the same identity are one file (the same path,
/// or hard links of each other).
struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileId&) const = default;
};

/// The identity of what `path` names, following links (`follow`) or not. Nothing when it does not exist.
std::optional<FileId> fileId(const QString& path, bool follow);

/// Whether `path` names the file `source` names: the same path, or the same device and inode, whether
/// `path` is the file itself, a hard link of it or a link at the path `source` is spelt with.
bool isSameFile(const QString& path, const QString& source);

/// Creates `path` anew for writing: whatever lies at its place (a file, a link) is removed first, and the
/// new file is created exclusively without following links, so a link planted there cannot redirect the
/// write. Permissions are the usual ones for a new file (0666 less the umask). Returns the open descriptor,
/// or -1 with errno set (a folder at the place is not removed).
int createNew(const QString& path);

/// Creates `path` exclusively: fails (errno EEXIST) when anything, a link included, lies at its place.
int createExclusive(const QString& path);

/// Makes the file object a new file is written through; the writer opens it on the descriptor it created.
/// The default is a plain QFile; tests pass a file that fails after N bytes or one that only records what
/// it is given.
using TargetFactory = std::function<std::unique_ptr<QFile>(const QString& path)>;

/// Opens the file object `makeTarget` gives (a plain QFile without one) on the new file `fd` for
/// unbuffered writing; the object owns the descriptor from then on. Nothing (and `fd` closed) on failure.
std::unique_ptr<QFile> openTarget(int fd, const QString& path, const TargetFactory& makeTarget);

/// Writes all of `bytes` to `fd`; false on a failing or short write.
bool writeAll(int fd, const char* data, qint64 size);

/// Creates `path` anew (createNew), writes `bytes` and closes it; false on any failure.
bool writeNewFile(const QString& path, const QByteArray& bytes);

} // namespace split
