// SPDX-License-Identifier: MIT
#include "zip/zipscan.h"

#include "base/systemerror.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>

namespace zipscan {

namespace {

bool hasWildcard(const QString& component) {
    return component.contains(QLatin1Char('*')) || component.contains(QLatin1Char('?')) ||
           component.contains(QLatin1Char('['));
}

QString join(const QString& folder, const QString& name) {
    if (folder.isEmpty())
        return name;
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

} // namespace

QString storedName(const QString& path) {
    const QStringList parts = QDir::cleanPath(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QStringList kept;
    for (const QString& part : parts) {
        if (part != QLatin1String(".") && part != QLatin1String(".."))
            kept << part;
    }
    return kept.join(QLatin1Char('/'));
}

bool matches(const QByteArray& pattern, const QByteArray& name) {
    // The zip commands name every file of a folder by "*.*", and a file without a dot ("Makefile",
    // "README") belongs to the folder as much as any other: it matches too.
    if (pattern == "*.*")
        return true;
    return ::fnmatch(pattern.constData(), name.constData(), 0) == 0;
}

Scanner::Scanner(QString rootFolder, bool recurse, std::function<void(const QString&)> say)
    : m_root(std::move(rootFolder))
    , m_recurse(recurse)
    , m_say(std::move(say)) {}

void Scanner::skipFile(dev_t device, ino_t inode) {
    m_skip = true;
    m_skipDevice = device;
    m_skipInode = inode;
}

void Scanner::fail(const QString& text) {
    ++m_failures;
    m_say(QStringLiteral("zip error: ") + text);
}

void Scanner::add(const QString& name) {
    if (name.isEmpty() || stopped())
        return;
    const bool absolute = name.startsWith(QLatin1Char('/'));
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    const QString last = name.mid(slash + 1);
    if (!hasWildcard(last)) {
        addMatch(QDir::cleanPath(absolute ? name : join(m_root, name)), storedName(name), false);
        return;
    }

    const QString folderPart = slash < 0 ? QString() : name.left(slash + 1);
    const QString folder = QDir::cleanPath(absolute ? folderPart : join(m_root, folderPart));
    const QString storedFolder = storedName(folderPart);
    std::vector<Listed> listed;
    if (!list(folder, listed))
        return;
    const QByteArray pattern = QFile::encodeName(last);
    for (const Listed& entry : listed) {
        if (stopped())
            return;
        if (matches(pattern, entry.name)) {
            const QString decoded = QFile::decodeName(entry.name);
            addMatch(join(folder, decoded), join(storedFolder, decoded), true, &entry);
        }
    }
}

bool Scanner::list(const QString& folder, std::vector<Listed>& listed) {
    if (m_listing)
        m_listing(folder);
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir) {
        fail(QStringLiteral("cannot read the folder %1: %2").arg(folder, systemErrorText(errno)));
        return false;
    }
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry)
            break;
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            listed.push_back(Listed{QByteArray(entry->d_name), {}, 0});
    }
    const int error = errno;
    // Each entry is looked at through the open folder: a path walk of one step instead of the whole path
    // from the root, which is most of what a scan of many small files costs.
    for (Listed& entry : listed) {
        if (::fstatat(::dirfd(dir), entry.name.constData(), &entry.st, AT_SYMLINK_NOFOLLOW) != 0)
            entry.error = errno;
    }
    ::closedir(dir);
    if (error != 0) {
        fail(QStringLiteral("cannot read the folder %1: %2").arg(folder, systemErrorText(error)));
        return false;
    }
    // Listing order is whatever the file system gives; name order makes archives repeatable.
    std::sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) { return a.name < b.name; });
    return true;
}

void Scanner::addMatch(const QString& path, const QString& stored, bool fromPattern, const Listed* listed) {
    const QByteArray local = QFile::encodeName(path);
    QByteArray readPath = local;
    struct stat st {};
    if (listed ? listed->error != 0 : ::lstat(local.constData(), &st) != 0) {
        const int error = listed ? listed->error : errno;
        fail(fromPattern ? QStringLiteral("cannot read %1: %2").arg(path, systemErrorText(error))
                         : QStringLiteral("%1 not found: %2").arg(path, systemErrorText(error)));
        return;
    }
    if (listed)
        st = listed->st;
    if (S_ISLNK(st.st_mode)) {
        struct stat target {};
        char* resolved = ::realpath(local.constData(), nullptr);
        const int error = resolved ? (::stat(resolved, &target) == 0 ? 0 : errno) : errno;
        if (resolved) {
            readPath = QByteArray(resolved);
            std::free(resolved);
        }
        if (error != 0) {
            // A link to nothing holds no data to lose (system folders ship such links); one that cannot be
            // followed for another reason may hide a file, so that fails the run.
            if (error == ENOENT) {
                m_say(QStringLiteral("zip warning: skipped %1, a link that leads nowhere").arg(path));
                return;
            }
            fail(QStringLiteral("cannot read %1, a link: %2").arg(path, systemErrorText(error)));
            return;
        }
        if (S_ISDIR(target.st_mode)) {
            // A link to a folder can lead back above itself; following none keeps every walk finite.
            m_say(QStringLiteral("zip warning: skipped %1, a link to a folder, which is not followed").arg(path));
            return;
        }
        st = target;
    }
    if (m_skip && st.st_dev == m_skipDevice && st.st_ino == m_skipInode)
        return; // the archive being written is never put into itself

    if (S_ISREG(st.st_mode)) {
        const QByteArray name = stored.toUtf8();
        if (name.isEmpty() || m_seen.contains(name))
            return;
        m_seen.insert(name);
        m_entries.push_back(Entry{name, local, readPath, false, st.st_mode, st.st_mtime,
                                  static_cast<qint64>(st.st_size), st.st_dev, st.st_ino});
    } else if (S_ISDIR(st.st_mode)) {
        const QByteArray name = stored.toUtf8() + '/';
        if (name.size() > 1 && !m_seen.contains(name)) {
            m_seen.insert(name);
            m_entries.push_back(Entry{name, local, local, true, st.st_mode, st.st_mtime, 0, st.st_dev, st.st_ino});
        }
        if (m_recurse)
            addFolderContents(path, stored);
    } else {
        m_say(QStringLiteral("zip warning: skipped %1, which is not a regular file").arg(path));
    }
}

void Scanner::addFolderContents(const QString& folder, const QString& stored) {
    std::vector<Listed> listed;
    if (!list(folder, listed))
        return;
    for (const Listed& entry : listed) {
        if (stopped())
            return;
        const QString decoded = QFile::decodeName(entry.name);
        addMatch(join(folder, decoded), join(stored, decoded), true, &entry);
    }
}

std::vector<Entry> Scanner::entries() const {
    std::vector<QByteArray> names;
    names.reserve(m_entries.size());
    for (const Entry& e : m_entries)
        names.push_back(e.name);
    std::sort(names.begin(), names.end());

    // Everything below a folder sorts right after the folder's own name, so one look at the next name
    // tells whether the folder holds any entry.
    auto holdsEntries = [&names](const QByteArray& folder) {
        auto it = std::upper_bound(names.begin(), names.end(), folder);
        return it != names.end() && it->startsWith(folder);
    };
    std::vector<Entry> out;
    out.reserve(m_entries.size());
    for (const Entry& e : m_entries) {
        if (!e.folder || !holdsEntries(e.name))
            out.push_back(e);
    }
    return out;
}

} // namespace zipscan
