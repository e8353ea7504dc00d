// SPDX-License-Identifier: MIT
#include "workset/opencommand.h"

#include "base/apperror.h"
#include "base/mainwindow.h"
#include "base/prompts.h"
#include "workset/dirlistbox.h"
#include "workset/worksetcommands.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QWidget>

OpenCommand::OpenCommand(MainWindow& main, WorksetCommands& workset, DirListBox* folders, std::function<void()> extract)
    : m_main(main)
    , m_workset(workset)
    , m_folders(folders)
    , m_extract(std::move(extract)) {}

void OpenCommand::Browse_Click() {
    const QString chosen = m_main.prompts().openFile(
        m_main.window(), {QStringLiteral("CommonDialog3"), QString(), QStringLiteral("Zip Files (*.zip)")});
    if (chosen.isEmpty())
        return;
    openArchive(chosen);
}

void OpenCommand::openArchive(const QString& chosen) {
    for (int index : {3, 4, 7})
        m_main.toolbarButton(index)->setEnabled(true);
    m_main.shared().currentArchivePath = chosen;
    m_main.shared().targetFolder = m_main.workFolder();
    m_extract();
    Search(m_main.workFolder());
}

void OpenCommand::Search(const QString& folder) {
    if (!m_folders->setPath(folder))
        throw AppError(76, QStringLiteral("Form1::Search"), QStringLiteral("Path not found"));
    WalkFolder(m_folders->path());
    m_main.window()->setCursor(Qt::ArrowCursor);
}

void OpenCommand::WalkFolder(const QString& path) {
    if (!m_folders->setPath(path))
        throw AppError(76, QStringLiteral("Form1::WalkFolder"), QStringLiteral("Path not found"));
    const int n = m_folders->listCount();
    // The sub-folders are taken once: pointing the folder list back at this folder after every sub-folder
    // would list this folder's sub-folders again each time, n times over.
    QStringList subfolders;
    for (int i = 0; i < n; ++i)
        subfolders << m_folders->list(i);
    for (const QString& sub : subfolders) {
        // The walk can be long; the window keeps redrawing and the ticker keeps moving meanwhile.
        QCoreApplication::processEvents();
        WalkFolder(sub);
    }
    if (n > 0 && !m_folders->setPath(path))
        throw AppError(76, QStringLiteral("Form1::WalkFolder"), QStringLiteral("Path not found"));
    ListFiles();
}

void OpenCommand::ListFiles() {
    const QString folder = m_folders->path();
    // Every file, hidden and system ones too; links are not listed, as the folder list does not enter them.
    const QStringList names =
        QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDir::Name);
    for (const QString& name : names)
        m_workset.AddList(folder + QLatin1Char('/') + name);
}
