// SPDX-License-Identifier: MIT
#include "unzip/targetfolder.h"

#include "base/systemerror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace unzip {

// ENOSPC and EDQUOT both read as a full disk. Other numbers fall back to the system's text,
// lower-cased so it can follow a colon in messages such as "cannot be made: %2".
QString describeError(int err) {
    switch (err) {
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("the disk is full");
    case EACCES:
    case EPERM:
        return QStringLiteral("permission denied");
    case EROFS:
        return QStringLiteral("the disk is read-only");
    default:
        return systemErrorText(err).toLower();
    }
}

// Closes every descriptor in the chain, the target's included.
TargetFolder::~TargetFolder() {
    closeFrom(0);
}

// Keeps the first `depth` descriptors and closes the rest, deepest first. m_names stays one
// shorter than m_fds because m_fds[0] is the target and has no name. For example, with target, a,
// a/b and a/b/c open, closeFrom(2) leaves target and a, with names ["a"]. m_last is cleared
// because the cached chain no longer matches it.
void TargetFolder::closeFrom(size_t depth) {
    m_last.clear();
    while (m_fds.size() > depth) {
        ::close(m_fds.back());
        m_fds.pop_back();
    }
    m_names.resize(m_fds.empty() ? 0 : m_fds.size() - 1);
}

// Any earlier chain is closed first, so a failed open leaves nothing open.
bool TargetFolder::open(const QString& path, QString& error) {
    closeFrom(0);
    if (path.isEmpty()) {
        error = QStringLiteral("no folder was given");
        return false;
    }
    // An existing path is not passed to mkpath. If it is a file, the open below fails with ENOTDIR
    // instead.
    if (!QFileInfo::exists(path) && !QDir().mkpath(path)) {
        error = QStringLiteral("the folder cannot be made");
        return false;
    }
    // No O_NOFOLLOW here, so the chosen path itself may be a link. O_DIRECTORY makes a non-folder
    // fail.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = errno == ENOTDIR ? QStringLiteral("it is not a folder") : describeError(errno);
        return false;
    }
    m_fds.push_back(fd);
    return true;
}

// Only the target's descriptor is duplicated, not `other`'s chain. Returns false when `other` is
// not open or the duplication fails.
bool TargetFolder::openSame(const TargetFolder& other) {
    closeFrom(0);
    const int fd = other.m_fds.empty() ? -1 : fcntl(other.m_fds.front(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return false;
    m_fds.push_back(fd);
    return true;
}

int TargetFolder::folder(const QStringList& folders, QString& error) {
    if (m_fds.empty()) {
        error = QStringLiteral("the target folder is not open");
        return -1;
    }
    // Fast path: the same folders as the last successful call, with the chain still at that depth,
    // returns the cached descriptor without touching the disk.
    if (m_fds.size() == static_cast<size_t>(folders.size()) + 1 && folders == m_last)
        return m_fds.back();
    // Cleared before anything changes, so a failure part way through can never take the fast path
    // with a partial chain.
    m_last.clear();
    std::vector<QByteArray> names;
    names.reserve(static_cast<size_t>(folders.size()));
    for (const QString& f : folders)
        names.push_back(QFile::encodeName(f));

    // Reuses the longest prefix already open. For example, a chain for a/b/c followed by a request
    // for a/b/d gives common = 2. closeFrom(3) keeps target, a and a/b, and only d is made and
    // opened.
    size_t common = 0;
    while (common < names.size() && common < m_names.size() && names[common] == m_names[common])
        ++common;
    closeFrom(common + 1);

    for (size_t k = common; k < names.size(); ++k) {
        const int parent = m_fds.back();
        const char* name = names[k].constData();
        // EEXIST is accepted because the folder may already exist. A file or link of that name
        // also gives EEXIST and is caught by the openat below.
        if (mkdirat(parent, name, 0777) != 0 && errno != EEXIST) {
            error =
                QStringLiteral("the folder \"%1\" cannot be made: %2")
                    .arg(folders.mid(0, static_cast<qsizetype>(k) + 1).join(QLatin1Char('/')), describeError(errno));
            return -1;
        }
        // O_NOFOLLOW: a link in place of a folder fails here instead of being entered.
        const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            // errno is saved before fstatat can overwrite it.
            const int err = errno;
            const QString shown = folders.mid(0, static_cast<qsizetype>(k) + 1).join(QLatin1Char('/'));
            struct stat st {};
            // Checks whether the name is a link without following it, so a refused link gets its
            // own message instead of the bare error.
            if (fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
                error = QStringLiteral("\"%1\" in the target folder is a symbolic link, and nothing is written "
                                       "through links")
                            .arg(shown);
            else if (err == ENOTDIR)
                error = QStringLiteral("\"%1\" in the target folder is a file, not a folder").arg(shown);
            else
                error = QStringLiteral("the folder \"%1\" cannot be opened: %2").arg(shown, describeError(err));
            return -1;
        }
        // Pushed together so m_names stays one shorter than m_fds. A failure on a later component
        // leaves this shorter chain open and consistent for prefix reuse.
        m_fds.push_back(fd);
        m_names.push_back(names[k]);
    }
    // Set only once the whole chain is open.
    m_last = folders;
    return m_fds.back();
}

bool TargetFolder::passesThroughLink(const QStringList& folders) const {
    if (m_fds.empty())
        return false;
    // Walks its own duplicate of the target descriptor, so the cached chain is left untouched and
    // the method can be const.
    int at = fcntl(m_fds.front(), F_DUPFD_CLOEXEC, 0);
    bool link = false;
    for (const QString& f : folders) {
        const QByteArray name = QFile::encodeName(f);
        struct stat st {};
        // A missing component ends the walk: it is not a link.
        if (fstatat(at, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            break;
        // A file ends the walk as "not a link"; only a symbolic link gives true.
        if (!S_ISDIR(st.st_mode)) {
            link = S_ISLNK(st.st_mode);
            break;
        }
        // The previous descriptor is closed as the walk moves down. If this open fails there is
        // nothing left to close.
        const int next = openat(at, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(at);
        at = next;
        if (at < 0)
            return false;
    }
    if (at >= 0)
        ::close(at);
    return link;
}

// Climbs to the nearest existing ancestor. For example, if /data/new/sub is missing but /data
// exists, /data is measured. At the root, absolutePath returns the same path, which ends the
// climb.
std::optional<uint64_t> TargetFolder::freeSpace(const QString& path) {
    QString at = QFileInfo(path).absoluteFilePath();
    while (!QFileInfo::exists(at)) {
        const QString up = QFileInfo(at).absolutePath();
        if (up == at)
            return std::nullopt;
        at = up;
    }
    struct statvfs fs {};
    if (statvfs(QFile::encodeName(at).constData(), &fs) != 0)
        return std::nullopt;
    // f_bavail counts blocks available to unprivileged users, in units of f_frsize.
    return static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
}

} // namespace unzip
