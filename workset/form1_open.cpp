// SPDX-License-Identifier: MIT
// Open: extract a chosen archive into the work folder and list every file found there.
#include "app/form1.h"

#include "base/apperror.h"
#include "base/prompts.h"
#include "workset/dirlistbox.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>

void Form1::Browse_Click() {
    const QString chosen =
        m_prompts.openFile(this, {QStringLiteral("CommonDialog3"), QString(), QStringLiteral("Zip Files (*.zip)")});
    if (chosen.isEmpty())
        return;
    for (int index : {3, 4, 7})
        toolbarButton(index)->setEnabled(true);
    m_shared.currentArchivePath = chosen;
    m_shared.targetFolder = m_workFolder;
    Command2_Click();
    Search(m_workFolder);
}

void Form1::Search(const QString& folder) {
    if (!dirSearchDirectory->setPath(folder))
        throw AppError(76, QStringLiteral("Form1::Search"), QStringLiteral("Path not found"));
    WalkFolder(dirSearchDirectory->path());
    setCursor(Qt::ArrowCursor);
}

void Form1::WalkFolder(const QString& path) {
    if (!dirSearchDirectory->setPath(path))
        throw AppError(76, QStringLiteral("Form1::WalkFolder"), QStringLiteral("Path not found"));
    const int n = dirSearchDirectory->listCount();
    // The sub-folders are taken once: pointing the folder list back at this folder after every sub-folder
    // would list this folder's sub-folders again each time, n times over.
    QStringList subfolders;
    for (int i = 0; i < n; ++i)
        subfolders << dirSearchDirectory->list(i);
    for (const QString& sub : subfolders) {
        // The walk can be long; the window keeps redrawing and the ticker keeps moving meanwhile.
        QCoreApplication::processEvents();
        WalkFolder(sub);
    }
    if (n > 0 && !dirSearchDirectory->setPath(path))
        throw AppError(76, QStringLiteral("Form1::WalkFolder"), QStringLiteral("Path not found"));
    ListFiles();
}

void Form1::ListFiles() {
    const QString folder = dirSearchDirectory->path();
    // Every file, hidden and system ones too; links are not listed, as the folder list does not enter them.
    const QStringList names =
        QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDir::Name);
    for (const QString& name : names)
        AddList(folder + QLatin1Char('/') + name);
}
