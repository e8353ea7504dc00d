// SPDX-License-Identifier: MIT
// Zip Up: the main window's own zip command, and its entry from the hidden file-name list.
#include "base/apperror.h"
#include "app/form1.h"
#include "base/prompts.h"
#include "workset/modgeneral.h"
#include "zip/collectfoldertree.h"

#include <QDir>
#include <QLabel>
#include <QTreeWidget>

void Form1::cmdZip_Click() {
    if (ListView1->topLevelItemCount() >= 1) {
        lblCurDir->setText(workFolder());
    } else {
        BrowseFolder(prompts(), m_shared.selectedPath, QStringLiteral("Open Folder"));
        if (m_shared.selectedPath.isEmpty())
            return;
        lblCurDir->setText(m_shared.selectedPath);
    }
    const QString folder = lblCurDir->text();
    // ZIPTEST.ZIP goes into the home folder: the file-system root is not writable for a normal user.
    const QString archive =
        zipUpArchivePath.isEmpty() ? QDir::homePath() + QStringLiteral("/ZIPTEST.ZIP") : zipUpArchivePath;

    auto say = [this](const QString& text) {
        prompts().message(this, kAppTitle, text, Prompts::Icon::None, Prompts::Buttons::Ok);
    };
    try {
        QString messages;
        if (zipFolderTree(archive, folder, messages) != 0) {
            say(messages);
            return;
        }
    } catch (const AppError& e) {
        say(QString::number(e.number()) + QStringLiteral(" Form1::cmdZip_Click ") + e.description());
        return;
    }
    if (m_shared.successMessage)
        say(QStringLiteral("/ZIPTEST.ZIP Created Successfully"));
}

void Form1::zip_Click() {
    const QList<QTreeWidgetItem*> selected = lstFileName->selectedItems();
    if (selected.isEmpty()) {
        prompts().message(this, kAppTitle, QStringLiteral("Please select the Item First"), Prompts::Icon::None,
                          Prompts::Buttons::Ok);
        return;
    }
    // Any other failure (a row number that is not one, no such row) ends the command without a word.
    try {
        bool isNumber = false;
        const int n = selected.constFirst()->text(0).toInt(&isNumber);
        const QTreeWidgetItem* row = isNumber ? lstFileName->topLevelItem(n - 1) : nullptr;
        if (!row || row->text(1).isEmpty())
            return;
        m_shared.selectedPath = row->text(1);
        cmdZip_Click();
    } catch (const std::exception&) {
    }
}
