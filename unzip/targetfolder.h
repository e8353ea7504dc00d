// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

namespace unzip {

/// An operating-system error number in plain words: "the disk is full", "permission denied", or the
/// system's own text.
QString describeError(int err);

/// The folder an archive is extracted into. Folders below it are reached one component at a time from an
/// open descriptor, never following a symbolic link, so nothing can be written through a link to another
/// place, whatever the folder already holds.
class TargetFolder {
public:
    TargetFolder() = default;
    ~TargetFolder();
    TargetFolder(const TargetFolder&) = delete;
    TargetFolder& operator=(const TargetFolder&) = delete;

    /// Opens `path`, creating it and its parents when missing. The path itself may be a link (the user chose
    /// it); below it nothing is. On failure `error` says why.
    bool open(const QString& path, QString& error);
    /// Opens the folder `other` has open, for another thread: each thread walks its own chain of folders.
    bool openSame(const TargetFolder& other);
    /// The descriptor of the folder `folders` below the target, making missing folders; -1 with `error`
    /// set when a component is a link, a file, or cannot be made. Stays valid until the next call.
    int folder(const QStringList& folders, QString& error);
    /// Whether the folder `folders` below the target is reached through a link: some component, as it is on
    /// disk now, is a symbolic link. Missing components are not links; nothing is made.
    bool passesThroughLink(const QStringList& folders) const;

    /// The bytes free for this user on the disk that holds `path`, or its nearest existing parent;
    /// std::nullopt when it cannot be told.
    static std::optional<uint64_t> freeSpace(const QString& path);

private:
    void closeFrom(size_t depth);

    // m_fds[0] is the target; m_fds[k] is the folder m_names[0..k-1] below it. Extraction visits entries
    // folder by folder, so keeping the last chain open saves reopening it for every file.
    std::vector<int> m_fds;
    std::vector<QByteArray> m_names;
    /// The folders of the last call that reached its folder: most entries lie in the folder of the one before.
    QStringList m_last;
};

} // namespace unzip
