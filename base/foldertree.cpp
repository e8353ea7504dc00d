// SPDX-License-Identifier: MIT
#include "base/foldertree.h"

#include "base/systemerror.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace foldertree {

namespace {

using Names = std::vector<QByteArray>;

// Owns one file descriptor and closes it when destroyed or reset. Copying is deleted so that each
// descriptor is closed by one owner only; -1 means nothing is held.
class Fd {
public:
    explicit Fd(int fd = -1)
        : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    // The old descriptor is closed before the new one is taken. A negative value, such as a failed
    // open, leaves nothing held, and callers test that with get() < 0.
    void reset(int fd = -1) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

// Lower-cased so the text reads as the end of a sentence after a colon.
QString systemError(int err) {
    return systemErrorText(err).toLower();
}

// Builds the path only for messages and callbacks: root, then each component decoded and joined
// with '/'. Example: root "/w" with below {a, b} gives "/w/a/b"; an empty below gives root alone.
QString shown(const QString& root, const Names& below) {
    QString path = root;
    for (const QByteArray& name : below)
        path += QLatin1Char('/') + QFile::decodeName(name);
    return path;
}

// O_NOFOLLOW makes the open fail with ELOOP on a symbolic link, and O_DIRECTORY makes it fail with
// ENOTDIR on anything else that is not a folder. Only a real folder is ever entered, and callers
// branch on those errors.
int openFolder(int parent, const char* name) {
    return openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

/// One folder's entries, read in full before anything below it is touched.
struct Entries {
    Names folders;
    Names others; ///< files, links and anything else that is not a folder
};

// Reads through a duplicate of `fd`, because fdopendir takes over the descriptor it is given and
// closedir closes it; the caller's `fd` stays open for the openat and fstatat calls that follow.
// On failure `err` holds the errno and nothing is read.
bool readFolder(int fd, Entries& out, int& err) {
    const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    DIR* dir = copy >= 0 ? fdopendir(copy) : nullptr;
    if (!dir) {
        err = errno;
        if (copy >= 0)
            ::close(copy);
        return false;
    }
    // readdir returns null both at the end and on an error; only errno, cleared before each call,
    // tells the two apart.
    errno = 0;
    while (const dirent* e = readdir(dir)) {
        const char* name = e->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        // A link to a folder reports DT_LNK, so it lands in `others` and is never walked into.
        bool folder = e->d_type == DT_DIR;
        // Some file systems give no type in the entry; then the entry is examined without
        // following a link.
        if (e->d_type == DT_UNKNOWN) {
            struct stat st {};
            folder = fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        (folder ? out.folders : out.others).emplace_back(name);
        errno = 0;
    }
    // Zero here means the end of the folder was reached cleanly.
    err = errno;
    closedir(dir);
    return err == 0;
}

/// Name order as the folder list shows it: the names compared as texts (each decoded once).
void sortAsTexts(Names& names) {
    // Each name is decoded once into a key paired with its moved bytes, rather than on every
    // comparison; the bytes are then moved back in key order. Two byte names that decode to the
    // same text may come out in either order, since std::sort is not stable.
    std::vector<std::pair<QString, QByteArray>> keyed;
    keyed.reserve(names.size());
    for (QByteArray& name : names)
        keyed.emplace_back(QFile::decodeName(name), std::move(name));
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t k = 0; k < keyed.size(); ++k)
        names[k] = std::move(keyed[k].second);
}

// Empty parts (from "//" or a trailing "/") and "." are skipped, and ".." drops the last
// component. Example: folder {a} with "b//./c" gives {a, b, c}. The result may be empty: {a} with
// ".." gives {}, the root itself.
std::optional<Names> resolveBytes(const Names& linkFolder, const QByteArray& target) {
    if (target.isEmpty() || target.startsWith('/'))
        return std::nullopt;
    Names path = linkFolder;
    for (const QByteArray& part : target.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            if (path.empty())
                return std::nullopt;
            path.pop_back();
        } else {
            path.push_back(part);
        }
    }
    return path;
}

/// Whether the link `name` in the folder `below` leads to a regular file of the tree, reached through real
/// folders only. A link to a link is followed, a few times at most, under the same rule.
bool linkLeadsToFileInside(int root, int folder, const Names& below, const QByteArray& name) {
    // Bounds a chain of links, which also ends a loop of links.
    constexpr int kMaxHops = 8;
    Fd at(fcntl(folder, F_DUPFD_CLOEXEC, 0));
    Names where = below;
    QByteArray link = name;
    for (int hop = 0; hop < kMaxHops; ++hop) {
        char text[4096];
        // readlinkat adds no terminating zero. A length that fills the buffer may be truncated, so
        // it is rejected along with errors and empty targets.
        const ssize_t n = readlinkat(at.get(), link.constData(), text, sizeof text);
        if (n <= 0 || static_cast<size_t>(n) >= sizeof text)
            return false;
        std::optional<Names> target = resolveBytes(where, QByteArray(text, static_cast<qsizetype>(n)));
        // An empty result is the root itself, never a file.
        if (!target || target->empty())
            return false;
        // The target is reached again from the root, one folder at a time through openFolder. Any
        // link or non-folder among its leading components makes an open fail and the link is
        // rejected.
        at.reset(fcntl(root, F_DUPFD_CLOEXEC, 0));
        for (size_t k = 0; k + 1 < target->size(); ++k) {
            at.reset(openFolder(at.get(), (*target)[k].constData()));
            if (at.get() < 0)
                return false;
        }
        struct stat st {};
        // The last component is examined without following it. When it is not a link, only a
        // regular file counts.
        if (fstatat(at.get(), target->back().constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return false;
        if (!S_ISLNK(st.st_mode))
            return S_ISREG(st.st_mode);
        // A link to a link: the next hop reads that link, with its folder as the new base. `at` is
        // already that folder's descriptor.
        link = target->back();
        target->pop_back();
        where = std::move(*target);
    }
    return false;
}

/// One folder of a walk: its name in its parent, its identity (to check the way back up), and the
/// sub-folders still to visit.
struct Frame {
    // The name in the parent, needed by removeTree to remove the folder after leaving it.
    QByteArray name;
    // Device and inode recorded by identify; ascend compares the parent's ".." against them.
    dev_t dev = 0;
    ino_t ino = 0;
    Names folders;
    // Index of the next entry of `folders` to visit; the frame is finished when it reaches the
    // size.
    size_t next = 0;
    // Filled only by walkFiles.
    Names files; ///< for the listing: the files given after the sub-folders
};

bool identify(int fd, Frame& frame, int& err) {
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        err = errno;
        return false;
    }
    frame.dev = st.st_dev;
    frame.ino = st.st_ino;
    return true;
}

/// Goes from the folder `fd` back to its parent, checking that it is the folder the walk came from; only
/// one folder below the root is open at a time, so any depth can be walked.
bool ascend(Fd& fd, const Frame& parent) {
    // When the folder has been moved elsewhere, its ".." is a different folder and the identity
    // check fails. The walk then stops rather than continuing in an unknown place.
    const int up = openat(fd.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (up < 0)
        return false;
    struct stat st {};
    if (fstat(up, &st) != 0 || st.st_dev != parent.dev || st.st_ino != parent.ino) {
        ::close(up);
        return false;
    }
    // Closes the child's descriptor, so only one folder below the root stays open.
    fd.reset(up);
    return true;
}

} // namespace

// Components are encoded to bytes, resolved with the same rules as the link check, and decoded
// again.
std::optional<QStringList> resolveInside(const QStringList& linkFolder, const QByteArray& target) {
    Names folder;
    for (const QString& part : linkFolder)
        folder.push_back(QFile::encodeName(part));
    const std::optional<Names> resolved = resolveBytes(folder, target);
    if (!resolved)
        return std::nullopt;
    QStringList out;
    for (const QByteArray& part : *resolved)
        out << QFile::decodeName(part);
    return out;
}

// Folders are read in full on entry but their files are given only after all their sub-folders are
// done. That post-order is what puts sub-folders before files. `rootFd` stays open throughout for
// the link checks.
bool walkFiles(const QString& root, const std::function<bool(const QString& path)>& onFile, QString& error) {
    const Fd rootFd(::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (rootFd.get() < 0) {
        error = QStringLiteral("%1 cannot be read: %2").arg(root, systemError(errno));
        return false;
    }
    // A separate descriptor moves down and up the tree, so resetting it never closes `rootFd`.
    Fd current(fcntl(rootFd.get(), F_DUPFD_CLOEXEC, 0));
    std::vector<Frame> stack;
    Names below; // names of the folders from the root to the current one

    // Reads the current folder into a new frame on the stack.
    const auto enter = [&](QByteArray name) {
        Frame frame;
        frame.name = std::move(name);
        Entries entries;
        int err = 0;
        if (!identify(current.get(), frame, err) || !readFolder(current.get(), entries, err)) {
            error = QStringLiteral("%1 cannot be read: %2").arg(shown(root, below), systemError(err));
            return false;
        }
        sortAsTexts(entries.folders);
        sortAsTexts(entries.others);
        frame.folders = std::move(entries.folders);
        for (QByteArray& other : entries.others) {
            struct stat st {};
            // Skips an entry that disappeared after the folder was read.
            if (fstatat(current.get(), other.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue; // gone meanwhile
            // Any entry that is not a link is listed as it is; a link is listed only when it leads
            // to a regular file inside the tree.
            if (!S_ISLNK(st.st_mode) || linkLeadsToFileInside(rootFd.get(), current.get(), below, other))
                frame.files.push_back(std::move(other));
        }
        stack.push_back(std::move(frame));
        return true;
    };

    // The root's frame has an empty name and an empty `below`.
    if (!enter({}))
        return false;
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next < top.folders.size()) {
            // `next` advances before descending, so each sub-folder is visited once when the walk
            // returns to this frame.
            const QByteArray& sub = top.folders[top.next++];
            const int fd = openFolder(current.get(), sub.constData());
            if (fd < 0) {
                const int err = errno;
                if (err == ELOOP || err == ENOTDIR || err == ENOENT)
                    continue; // replaced by a link or a file, or removed, since it was read
                below.push_back(sub);
                error = QStringLiteral("%1 cannot be read: %2").arg(shown(root, below), systemError(err));
                return false;
            }
            current.reset(fd);
            below.push_back(sub);
            if (!enter(sub))
                return false;
            continue;
        }
        // Every sub-folder is done. When `onFile` returns false, the walk ends with true and
        // `error` unset.
        const QString folder = shown(root, below);
        for (const QByteArray& file : top.files)
            if (!onFile(folder + QLatin1Char('/') + QFile::decodeName(file)))
                return true;
        stack.pop_back();
        // The root's frame is gone; the walk never ascends above the root.
        if (stack.empty())
            break;
        // Dropped before ascending, so a failure names the parent being returned to.
        below.pop_back();
        if (!ascend(current, stack.back())) {
            error = QStringLiteral("%1 was moved while it was listed").arg(shown(root, below));
            return false;
        }
    }
    return true;
}

// On an error the files gathered so far are dropped.
std::optional<QStringList> listFiles(const QString& root, QString& error) {
    QStringList files;
    if (!walkFiles(
            root,
            [&files](const QString& path) {
                files << path;
                return true;
            },
            error))
        return std::nullopt;
    return files;
}

// lstat looks at `path` itself, so a link at `path` is unlinked rather than followed.
bool removeTree(const QString& path, QString& error) {
    const QByteArray top = QFile::encodeName(path);
    struct stat st {};
    if (lstat(top.constData(), &st) != 0)
        return errno == ENOENT ? true : (error = QStringLiteral("%1: %2").arg(path, systemError(errno)), false);
    if (!S_ISDIR(st.st_mode)) {
        if (unlink(top.constData()) == 0 || errno == ENOENT)
            return true;
        error = QStringLiteral("%1 cannot be removed: %2").arg(path, systemError(errno));
        return false;
    }

    // O_NOFOLLOW makes this fail if `path` became a link after the lstat.
    Fd current(::open(top.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (current.get() < 0) {
        error = QStringLiteral("%1 cannot be opened: %2").arg(path, systemError(errno));
        return false;
    }
    bool ok = true;
    // Keeps the first failure's message only; any failure makes the result false.
    const auto note = [&](const Names& below, const QByteArray& name, int err) {
        if (ok) {
            Names at = below;
            at.push_back(name);
            error = QStringLiteral("%1 cannot be removed: %2").arg(shown(path, at), systemError(err));
        }
        ok = false;
    };
    // A folder without write permission cannot lose its entries; it is the program's own tree, so it is
    // made writable first.
    const auto removeIn = [](int fd, const QByteArray& name, int flags) {
        if (unlinkat(fd, name.constData(), flags) == 0 || errno == ENOENT)
            return 0;
        if (errno != EACCES && errno != EPERM)
            return errno;
        struct stat self {};
        if (fstat(fd, &self) != 0 || fchmod(fd, (self.st_mode & 07777) | S_IRWXU) != 0)
            return EACCES;
        return unlinkat(fd, name.constData(), flags) == 0 || errno == ENOENT ? 0 : errno;
    };

    std::vector<Frame> stack;
    Names below;
    const auto enter = [&](QByteArray name) {
        Frame frame;
        frame.name = std::move(name);
        Entries entries;
        int err = 0;
        // Unlike walkFiles, nothing is sorted, since the order of removal does not matter.
        // Non-folders go at once and sub-folders wait on the frame.
        if (!identify(current.get(), frame, err) || !readFolder(current.get(), entries, err)) {
            note(below, {}, err);
            return false;
        }
        for (const QByteArray& other : entries.others)
            if (const int e = removeIn(current.get(), other, 0))
                note(below, other, e);
        frame.folders = std::move(entries.folders);
        stack.push_back(std::move(frame));
        return true;
    };

    if (!enter({}))
        return false;
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next < frame.folders.size()) {
            // Copied, because enter pushes a frame and the vector may reallocate.
            const QByteArray sub = frame.folders[frame.next++];
            const int fd = openFolder(current.get(), sub.constData());
            if (fd < 0) {
                // Replaced by a link or a file since it was read: remove that instead, never entering it.
                if (const int e = removeIn(current.get(), sub, errno == ELOOP || errno == ENOTDIR ? 0 : AT_REMOVEDIR))
                    note(below, sub, e);
                continue;
            }
            current.reset(fd);
            below.push_back(sub);
            // The unreadable folder was already noted and its frame was never pushed, so
            // stack.back() is the parent to return to.
            if (!enter(sub)) {
                below.pop_back();
                if (!ascend(current, stack.back()))
                    return false;
            }
            continue;
        }
        // Copied before pop_back destroys the frame.
        const QByteArray name = frame.name;
        stack.pop_back();
        if (stack.empty())
            break;
        below.pop_back();
        if (!ascend(current, stack.back())) {
            note(below, name, ESTALE);
            return false;
        }
        // The child is empty now, unless something in it failed; any chmod needed applies to this
        // parent.
        if (const int e = removeIn(current.get(), name, AT_REMOVEDIR))
            note(below, name, e);
    }
    // Closes the top folder's descriptor before it is removed by path.
    current.reset();
    if (rmdir(top.constData()) != 0 && errno != ENOENT) {
        if (ok)
            error = QStringLiteral("%1 cannot be removed: %2").arg(path, systemError(errno));
        return false;
    }
    return ok;
}

} // namespace foldertree
