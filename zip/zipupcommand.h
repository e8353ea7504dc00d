// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

class MainWindow;
class QTreeWidget;

/// Zip Up: the main window's own zip command. It zips the work folder when the working set has rows, else
/// a folder the user picks, into ZIPTEST.ZIP in the home folder; zip_Click starts it from a row of the
/// hidden file-name list.
class ZipUpCommand {
public:
    /// `archivePath` empty: ZIPTEST.ZIP in the home folder.
    ZipUpCommand(MainWindow& main, QTreeWidget* fileNames, QString archivePath);

    void cmdZip_Click();
    void zip_Click();

private:
    void say(const QString& text);

    MainWindow& m_main;
    QTreeWidget* m_fileNames;
    QString m_archivePath;
};
