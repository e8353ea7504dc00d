// SPDX-License-Identifier: MIT
#include "base/workfolder.h"

#include "base/foldertree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>

namespace workfolder {

namespace {

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ExeOwner | QFileDevice::ReadUser | QFileDevice::WriteUser |
                                                QFileDevice::ExeUser;

} // namespace

QString defaultPath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/ary");
}

bool prepare(const QString& path) {
    const QFileInfo info(path);
    if (info.isSymLink() && !QFile::remove(path))
        return false;
    if (QFileInfo(path).isDir()) {
        // Left by a run that ended without Exit: its files must not slip into the next archive.
        if (!empty(path))
            return false;
    } else if (!QDir().mkpath(path)) {
        return false;
    }
    return QFile::setPermissions(path, kOwnerOnly);
}

bool empty(const QString& path) {
    // Entries of a link would be the entries of whatever it points at.
    if (QFileInfo(path).isSymLink())
        return false;
    bool ok = true;
    const QStringList entries =
        QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QString& entry : entries) {
        QString error;
        ok = foldertree::removeTree(QDir(path).filePath(entry), error) && ok;
    }
    return ok;
}

bool remove(const QString& path) {
    // Through folder handles: any depth an extraction made goes, and a link is removed as the link.
    QString error;
    return foldertree::removeTree(path, error);
}

Owner::Owner(const QString& folder)
    : m_lock(std::make_unique<QLockFile>(QDir::cleanPath(folder) + QStringLiteral(".lock"))) {
    // A lock is never old by age alone: only a lock whose process is gone is taken over.
    m_lock->setStaleLockTime(0);
}

Owner::~Owner() = default;

bool Owner::claim() {
    const QString lockPath = m_lock->fileName();
    if (!QDir().mkpath(QFileInfo(lockPath).absolutePath()))
        return false;
    return m_lock->tryLock(0);
}

void Owner::release() {
    m_lock->unlock();
}

} // namespace workfolder
