// SPDX-License-Identifier: MIT
#include "zip/zipupcommand.h"

#include "base/apperror.h"
#include "base/backgroundrun.h"
#include "base/mainwindow.h"
#include "base/prompts.h"
#include "workset/modgeneral.h"
#include "zip/collectfoldertree.h"

#include <QDir>
#include <QLabel>
#include <QTreeWidget>

ZipUpCommand::ZipUpCommand(MainWindow& main, QTreeWidget* fileNames, QString archivePath)
    : m_main(main)
    , m_fileNames(fileNames)
    , m_archivePath(std::move(archivePath)) {}

void ZipUpCommand::say(const QString& text) {
    m_main.prompts().message(m_main.window(), m_main.shared().title, text, Prompts::Icon::None, Prompts::Buttons::Ok);
}

void ZipUpCommand::cmdZip_Click() {
    // With rows in the working set, the work folder is zipped and the folder dialog is not shown.
    if (m_main.listHasRows()) {
        m_main.currentFolderLabel()->setText(m_main.workFolder());
    } else {
        BrowseFolder(m_main.prompts(), m_main.window(), m_main.shared().selectedPath, QStringLiteral("Open Folder"));
        // An empty selectedPath after the dialog ends the command with no archive and no message.
        if (m_main.shared().selectedPath.isEmpty())
            return;
        m_main.currentFolderLabel()->setText(m_main.shared().selectedPath);
    }
    // Both branches put the folder into the label, so it is read back from there as the one source
    // of truth.
    const QString folder = m_main.currentFolderLabel()->text();
    // ZIPTEST.ZIP goes into the home folder: the file-system root is not writable for a normal user.
    const QString archive = m_archivePath.isEmpty() ? QDir::homePath() + QStringLiteral("/ZIPTEST.ZIP") : m_archivePath;

    try {
        QString messages;
        // zipFolderTree fills `messages` through the captured reference; the job lets the
        // background run cancel it.
        const int32_t code =
            m_main.background().run<int32_t>(m_main.window(), m_main.shared().title, [&](const JobControl& job) {
                ZipFolderOptions options;
                options.job = job;
                return zipFolderTree(archive, folder, messages, options);
            });
        // A cancelled run returns before the code is looked at, so the user sees neither its
        // messages nor a success line.
        if (m_main.background().cancelled())
            return;
        if (code != 0) {
            say(messages);
            return;
        }
    } catch (const AppError& e) {
        // The method's name goes between the error number and the description.
        say(QString::number(e.number()) + QStringLiteral(" Form1::cmdZip_Click ") + e.description());
        return;
    }
    if (m_main.shared().successMessage)
        say(archive + QStringLiteral(" Created Successfully"));
}

void ZipUpCommand::zip_Click() {
    const QList<QTreeWidgetItem*> selected = m_fileNames->selectedItems();
    if (selected.isEmpty()) {
        say(QStringLiteral("Please select the Item First"));
        return;
    }
    // Any other failure (a row number that is not one, no such row) ends the command without a word.
    try {
        bool isNumber = false;
        // Column 0 of the first selected row holds a 1-based row number: "3" picks
        // topLevelItem(2); non-numeric text gives no row.
        const int n = selected.constFirst()->text(0).toInt(&isNumber);
        const QTreeWidgetItem* row = isNumber ? m_fileNames->topLevelItem(n - 1) : nullptr;
        if (!row || row->text(1).isEmpty())
            return;
        // Column 1's path reaches cmdZip_Click only through shared().selectedPath, which it uses
        // only when the working set has no rows.
        m_main.shared().selectedPath = row->text(1);
        cmdZip_Click();
    } catch (const std::exception&) {
    }
}
