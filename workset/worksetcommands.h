// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

class ImageList;
class MainWindow;
class QLabel;
class QTreeWidget;

/// The main window's controls the working set is shown in: the list, its two icon caches, and the
/// surfaces icons are drawn on before they are cached.
struct WorksetControls {
    QTreeWidget* list = nullptr;
    ImageList* smallIcons = nullptr; ///< ImageList1, 16 x 16
    ImageList* largeIcons = nullptr; ///< ImageList2, 32 x 32
    QLabel* smallSurface = nullptr;  ///< Picture1
    QLabel* largeSurface = nullptr;  ///< Picture2
};

/// The working set: its rows and icons, and the New, Add and Delete commands. Each row keeps the path of
/// its own file, so Delete removes exactly the file the row shows.
class WorksetCommands {
public:
    WorksetCommands(MainWindow& main, WorksetControls controls);

    /// Appends a row for `path` with drawing of the list suspended.
    void AddList(const QString& path);
    /// Appends a row: icon, name, size in KB, date, index.
    void AddRow(const QString& path);
    /// The position of `path`'s icon in the caches, drawing and adding it when it is new.
    int GetIconIndex(const QString& path);

    void new_Click();
    void add_Click();
    void delete_Click();
    /// Copies each file into the work folder and lists it, as Add does for one; folders are refused.
    void addFiles(const QStringList& paths);

private:
    void say(const QString& text);

    MainWindow& m_main;
    WorksetControls m_controls;
};
