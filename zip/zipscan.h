// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <ctime>
#include <functional>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

/// The zip library's first half: turns the names of one request into the list of entries to store,
/// touching no archive. Internal to the library (zip32.cpp).
namespace zipscan {

struct Entry {
    QByteArray name; ///< entry name, UTF-8 with "/" separators; a folder's ends in "/"
    QByteArray path; ///< where the scan found it, 8-bit as the system takes it
    /// Where to read a file: its path, or for a link to a file the path of the file it leads to (with no
    /// link in it), so re-pointing the link afterwards cannot change what is read.
    QByteArray readPath;
    bool folder = false;
    mode_t mode = 0; ///< type and permission bits
    time_t mtime = 0;
    qint64 size = 0;  ///< what is read of a file, however it grows meanwhile
    dev_t device = 0; ///< with the inode, which file the scan found
    ino_t inode = 0;
};

class Scanner {
public:
    /// Relative names are taken from `rootFolder`; with `recurse` a matched folder brings everything below
    /// it. `say` receives every message line.
    Scanner(QString rootFolder, bool recurse, std::function<void(const QString&)> say);

    /// The file with this device and inode (the archive being written) is passed over wherever it matches.
    void skipFile(dev_t device, ino_t inode);

    /// Asked as the scan goes from name to name: true ends the scan where it stands (the user cancelled).
    void setStop(std::function<bool()> stop) { m_stop = std::move(stop); }
    /// Told of each folder as the scan lists it, to show how far a long scan has come.
    void setListing(std::function<void(const QString& folder)> listing) { m_listing = std::move(listing); }

    /// Adds what one name or pattern matches.
    void add(const QString& name);

    /// The entries in the order they were matched; a matched folder is kept only when no other entry
    /// lies below it, since the entries below it recreate it anyway.
    std::vector<Entry> entries() const;

    int failures() const { return m_failures; }
    int matched() const { return static_cast<int>(m_entries.size()); }

private:
    /// A name in a folder's listing, with what lstat says of it (or the error it gave).
    struct Listed {
        QByteArray name;
        struct stat st;
        int error;
    };

    void addMatch(const QString& path, const QString& stored, bool fromPattern, const Listed* listed = nullptr);
    void addFolderContents(const QString& folder, const QString& stored);
    bool list(const QString& folder, std::vector<Listed>& listed);
    void fail(const QString& text);
    bool stopped() const { return m_stop && m_stop(); }

    QString m_root;
    bool m_recurse;
    std::function<void(const QString&)> m_say;
    std::function<bool()> m_stop;
    std::function<void(const QString&)> m_listing;
    std::vector<Entry> m_entries;
    QSet<QByteArray> m_seen;
    bool m_skip = false;
    dev_t m_skipDevice = 0;
    ino_t m_skipInode = 0;
    int m_failures = 0;
};

/// The stored form of a path: "/" separators, no leading "/", and no "." or ".." component, so no entry
/// can name a place outside the folder it is extracted into. "/home/ann/../x/./y" gives "home/x/y".
QString storedName(const QString& path);

/// Whether a file name matches one pattern component. "*.*" matches every name, with or without a dot;
/// other patterns follow the shell's rules ("*", "?", "[...]"), a leading dot included.
bool matches(const QByteArray& pattern, const QByteArray& name);

} // namespace zipscan
