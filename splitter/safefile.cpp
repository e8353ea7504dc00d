// SPDX-License-Identifier: MIT
#include "splitter/safefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace split {

// Identifies the file by its device and inode: stat follows a link to what it points at, while
// lstat gives the link's own identity. Any failing stat, not only a missing file, gives nothing.
std::optional<FileId> fileId(const QString& path, bool follow) {
    struct stat st {};
    const QByteArray name = QFile::encodeName(path);
    if ((follow ? ::stat(name.constData(), &st) : ::lstat(name.constData(), &st)) != 0)
        return std::nullopt;
    return FileId{st.st_dev, st.st_ino};
}

bool isSameFile(const QString& path, const QString& source) {
    const QFileInfo target(path);
    const QFileInfo sourceInfo(source);
    // Compares the paths as text only after making them absolute and cleaning them, so "/d/./x"
    // and "/d/x" match without touching the disk.
    if (QDir::cleanPath(target.absoluteFilePath()) == QDir::cleanPath(sourceInfo.absoluteFilePath()))
        return true;
    // The same name reached through differently spelt folders (a link to a folder, "..").
    const QString targetFolder = QFileInfo(target.absolutePath()).canonicalFilePath();
    // canonicalFilePath is empty when the folder does not exist, so this check is skipped then;
    // file names must match exactly.
    if (!targetFolder.isEmpty() && target.fileName() == sourceInfo.fileName() &&
        targetFolder == QFileInfo(sourceInfo.absolutePath()).canonicalFilePath())
        return true;
    // lstat, so a link sitting at `path` counts as its own file; a `path` that does not exist
    // cannot be the source.
    const std::optional<FileId> here = fileId(path, false);
    if (!here)
        return false;
    // Checks both identities of the source: a hard link of the file a source link points to
    // matches the followed one, and a hard link of the link itself matches the unfollowed one.
    return here == fileId(source, true) || here == fileId(source, false);
}

int createNew(const QString& path) {
    // ENOENT means nothing was there, which is fine; any other error (a folder at the place, no
    // permission) stops here with errno kept.
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
        return -1;
    return createExclusive(path);
}

int createExclusive(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    int fd;
    do
        fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    return fd;
}

std::unique_ptr<QFile> openTarget(int fd, const QString& path, const TargetFactory& makeTarget) {
    std::unique_ptr<QFile> file = makeTarget ? makeTarget(path) : std::make_unique<QFile>(path);
    // With AutoCloseHandle the file object closes `fd` when it closes or is destroyed. Until the
    // open succeeds nothing owns `fd`, so it is closed here.
    if (!file || !file->open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return nullptr;
    }
    return file;
}

bool writeAll(int fd, const char* data, qint64 size) {
    while (size > 0) {
        // A short write is not an error: the loop goes on from where it stopped. Zero bytes
        // written counts as failure so the loop cannot spin.
        const ssize_t written = ::write(fd, data, size_t(size));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

bool writeNewFile(const QString& path, const QByteArray& bytes) {
    const int fd = createNew(path);
    if (fd < 0)
        return false;
    const bool written = writeAll(fd, bytes.constData(), bytes.size());
    // The descriptor is closed even after a failed write so it does not leak, and an error
    // reported by close also fails the call.
    return (::close(fd) == 0) && written;
}

} // namespace split
