// SPDX-License-Identifier: MIT
#include "base/workfolder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace workfolder {

QString defaultPath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/ary");
}

bool create(const QString& path) {
    const QFileInfo info(path);
    if (info.exists() || info.isSymLink())
        return false;
    return QDir().mkpath(path);
}

bool empty(const QString& path) {
    bool ok = true;
    const QDir dir(path);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries) {
        // A link is removed as a link; QDir::removeRecursively does not descend through links either.
        if (entry.isDir() && !entry.isSymLink())
            ok = QDir(entry.filePath()).removeRecursively() && ok;
        else
            ok = QFile::remove(entry.filePath()) && ok;
    }
    return ok;
}

bool remove(const QString& path) {
    const QFileInfo info(path);
    if (info.isSymLink())
        return QFile::remove(path);
    return QDir(path).removeRecursively();
}

} // namespace workfolder
