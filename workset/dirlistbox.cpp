// SPDX-License-Identifier: MIT
#include "workset/dirlistbox.h"

#include <QDir>
#include <QFileInfo>

DirListBox::DirListBox(QWidget* parent)
    : QListWidget(parent) {
    // Never shown: spare it measuring every folder name each time it is refilled.
    setUniformItemSizes(true);
}

// Returns false and leaves the list and m_path unchanged when `folder` is not a readable folder.
// Otherwise it lists absolute paths of subfolders, hidden ones included, sorted by name and
// skipping links.
bool DirListBox::setPath(const QString& folder) {
    const QFileInfo info(folder);
    if (!info.isDir() || !info.isReadable())
        return false;
    m_path = QDir::cleanPath(info.absoluteFilePath());
    clear();
    const QFileInfoList subfolders =
        QDir(m_path).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo& sub : subfolders)
        if (!sub.isSymLink())
            addItem(sub.absoluteFilePath());
    return true;
}

// Returns an empty string when `i` is out of range.
QString DirListBox::list(int i) const {
    const QListWidgetItem* it = item(i);
    return it ? it->text() : QString();
}
