// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <functional>

class DirListBox;
class MainWindow;
class WorksetCommands;

/// Open: asks for an archive, has it extracted into the work folder, and lists every file found there,
/// the files of each folder's sub-folders before its own.
class OpenCommand {
public:
    /// `extract` runs the extraction of the current archive into the target folder (the extract command's
    /// Command2_Click); `folders` is the hidden folder list the walk reads sub-folders from.
    OpenCommand(MainWindow& main, WorksetCommands& workset, DirListBox* folders, std::function<void()> extract);

    void Browse_Click();
    /// Opens `archive` as if the user had chosen it in Browse_Click's dialog.
    void openArchive(const QString& archive);
    void Search(const QString& folder);
    /// Lists every file below `path`, each folder's sub-folders first.
    void WalkFolder(const QString& path);

private:
    MainWindow& m_main;
    WorksetCommands& m_workset;
    DirListBox* m_folders;
    std::function<void()> m_extract;
};
