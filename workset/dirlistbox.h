// SPDX-License-Identifier: MIT
#pragma once

#include <QListWidget>

/// A folder-list control: a current folder and the list of its sub-folders, in name order. Links to
/// folders are listed as files are not: a link is never entered, so a walk cannot loop.
class DirListBox : public QListWidget {
    Q_OBJECT
public:
    explicit DirListBox(QWidget* parent = nullptr);

    /// Makes `folder` the current folder and lists its sub-folders. Returns false (and lists nothing)
    /// when it is not a readable folder.
    bool setPath(const QString& folder);
    QString path() const { return m_path; }
    int listCount() const { return count(); }
    /// The full path of sub-folder `i`, counted from 0.
    QString list(int i) const;

private:
    QString m_path;
};
