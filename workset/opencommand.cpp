// SPDX-License-Identifier: MIT
#include "workset/opencommand.h"

#include "base/apperror.h"
#include "base/foldertree.h"
#include "base/mainwindow.h"
#include "base/prompts.h"
#include "workset/dirlistbox.h"
#include "workset/worksetcommands.h"

#include <QAction>
#include <QDir>
#include <QWidget>

// The main window and the working set are held by reference, not owned, so both must outlive this
// command; `folders` must not be null, since Search uses it without checking.
OpenCommand::OpenCommand(MainWindow& main, WorksetCommands& workset, DirListBox* folders, std::function<void()> extract)
    : m_main(main)
    , m_workset(workset)
    , m_folders(folders)
    , m_extract(std::move(extract)) {}

void OpenCommand::Browse_Click() {
    const QString chosen = m_main.prompts().openFile(
        m_main.window(), {QStringLiteral("CommonDialog3"), QString(), QStringLiteral("Zip Files (*.zip)")});
    // A cancelled dialog gives an empty path, and then nothing changes: no buttons are enabled and
    // nothing is extracted.
    if (chosen.isEmpty())
        return;
    openArchive(chosen);
}

void OpenCommand::openArchive(const QString& chosen) {
    for (int index : {3, 4, 7})
        m_main.toolbarButton(index)->setEnabled(true);
    // The extraction works on the current archive and the target folder, so both are set in the
    // shared state before m_extract runs.
    m_main.shared().currentArchivePath = chosen;
    m_main.shared().targetFolder = m_main.workFolder();
    m_extract();
    Search(m_main.workFolder());
}

void OpenCommand::Search(const QString& folder) {
    // A folder that is not readable ends Open here with error 76, before any row is listed.
    if (!m_folders->setPath(folder))
        throw AppError(76, QStringLiteral("Form1::Search"), QStringLiteral("Path not found"));
    WalkFolder(m_folders->path());
    // The cursor is reset only when the walk ends normally; an exception from WalkFolder leaves it
    // as it was.
    m_main.window()->setCursor(Qt::ArrowCursor);
}

void OpenCommand::WalkFolder(const QString& path) {
    // Through folder handles: a tree of any depth that extraction made is listed whole, each folder's
    // sub-folders before its own files, and a link never leads the walk out of the tree.
    QString error;
    const bool walked = foldertree::walkFiles(
        path,
        [this](const QString& file) {
            // Each file the walk reports becomes a row of the working set as soon as it is found.
            m_workset.AddList(file);
            return true;
        },
        error);
    // Any failure of the walk becomes the same error 76, whatever `error` holds; rows already
    // added stay in the list.
    if (!walked)
        throw AppError(76, QStringLiteral("Form1::WalkFolder"), QStringLiteral("Path not found"));
}
