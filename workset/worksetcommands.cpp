// SPDX-License-Identifier: MIT
#include "workset/worksetcommands.h"

#include "base/mainwindow.h"
#include "base/prompts.h"
#include "base/workfolder.h"
#include "workset/fileicon.h"
#include "workset/imagelist.h"
#include "workset/rowtext.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QTemporaryFile>
#include <QTreeWidget>
#include <cstdio>

namespace {

/// Suspends the main window's drawing while a row is built; drawing resumes however the build ends.
class DrawingSuspended {
public:
    explicit DrawingSuspended(QWidget* w)
        : m_w(w)
        , m_wasEnabled(w->updatesEnabled()) {
        m_w->setUpdatesEnabled(false);
    }
    ~DrawingSuspended() { m_w->setUpdatesEnabled(m_wasEnabled); }

private:
    QWidget* m_w;
    bool m_wasEnabled;
};

QPixmap drawIcon(const QIcon& icon, QLabel* surface, int size) {
    QPixmap picture(size, size);
    // The surface's background shows where the icon is transparent.
    picture.fill(surface->palette().color(QPalette::Window));
    if (!icon.isNull()) {
        QPainter painter(&picture);
        icon.paint(&painter, QRect(0, 0, size, size));
    }
    surface->setPixmap(picture);
    return picture;
}

/// Copies `source` into `folder` under its own name, replacing a file of that name, and returns the copy's
/// path (empty on failure, with `error` saying why). The copy is made under a temporary name and renamed
/// into place, so a failed copy leaves the old file as it was.
QString copyInto(const QString& source, const QString& folder, QString& error) {
    const QFileInfo from(source);
    if (!from.isFile()) {
        error = QStringLiteral("File not found");
        return {};
    }
    QString target = QDir(folder).filePath(from.fileName());
    const QFileInfo to(target);
    if (to.exists() && from.canonicalFilePath() == to.canonicalFilePath()) {
        error = QStringLiteral("The file is already the copy in the work folder");
        return {};
    }
    if (to.exists() && !to.isWritable()) {
        error = QStringLiteral("Permission denied");
        return {};
    }
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        error = in.errorString();
        return {};
    }
    QTemporaryFile out(QDir(folder).filePath(QStringLiteral(".add-XXXXXX")));
    if (!out.open()) {
        error = out.errorString();
        return {};
    }
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(buffer.data(), buffer.size());
        if (n < 0 || (n > 0 && out.write(buffer.constData(), n) != n)) {
            error = n < 0 ? in.errorString() : out.errorString();
            return {};
        }
        if (n == 0)
            break;
    }
    out.setPermissions(in.permissions());
    if (!out.flush() ||
        std::rename(QFile::encodeName(out.fileName()).constData(), QFile::encodeName(target).constData()) != 0) {
        error = out.errorString();
        return {};
    }
    out.setAutoRemove(false);
    return target;
}

} // namespace

WorksetCommands::WorksetCommands(MainWindow& main, WorksetControls controls)
    : m_main(main)
    , m_controls(controls) {}

void WorksetCommands::AddList(const QString& path) {
    // Only the list changes while a row is built; suspending the whole window would make Qt visit every
    // control for each row of a long Open.
    const DrawingSuspended suspended(m_controls.list);
    AddRow(path);
}

void WorksetCommands::AddRow(const QString& path) {
    const int p = GetIconIndex(path);
    const QFileInfo info(path);

    auto* row = new QTreeWidgetItem;
    row->setIcon(0, QIcon(m_controls.smallIcons->image(p)));
    row->setData(0, Qt::UserRole, p); // the large and the small icon share the position
    m_controls.list->addTopLevelItem(row);
    row->setText(1, info.fileName());
    row->setData(1, Qt::UserRole, path); // Delete removes exactly this file
    // A file that vanished keeps the cells filled so far, like a row whose build stopped at an error.
    if (!info.exists())
        return;
    row->setText(2, rowtext::sizeKb(info.size()));
    row->setText(3, rowtext::generalDate(info.lastModified()));
    row->setToolTip(3, row->text(3)); // a long date format does not fit the narrow column
    row->setText(4, QString::number(m_controls.list->topLevelItemCount() - 1));
}

int WorksetCommands::GetIconIndex(const QString& path) {
    // Only icon files and programs can have an icon of their own; for every other file the key is known
    // before any icon is looked up, and a cached type icon is found without touching the icon theme.
    if (!mayHaveOwnIcon(path)) {
        const int cached = m_controls.largeIcons->indexOf(rowtext::iconKey(path, rowtext::IconKind::ByType));
        if (cached > 0)
            return cached;
    }
    const FileIcon icon = GetFileIcon(path);
    const QString key = rowtext::iconKey(path, icon.kind);
    if (const int cached = m_controls.largeIcons->indexOf(key); cached > 0)
        return cached;
    const QPixmap large = drawIcon(icon.icon, m_controls.largeSurface, 32);
    const QPixmap small = drawIcon(icon.icon, m_controls.smallSurface, 16);
    m_controls.smallIcons->add(key, small);
    return m_controls.largeIcons->add(key, large);
}

void WorksetCommands::new_Click() {
    m_main.toolbarButton(3)->setEnabled(true);
    m_main.toolbarButton(7)->setEnabled(false);
    m_main.toolbarButton(4)->setEnabled(false);
    m_controls.list->clear();
    // A new working set starts from an empty work folder; links inside it are removed, never followed.
    workfolder::empty(m_main.workFolder());
}

void WorksetCommands::add_Click() {
    const QStringList chosen =
        m_main.prompts().openFiles(m_main.window(), {QStringLiteral("CommonDialog2"), QString(), QString()});
    if (chosen.isEmpty())
        return;
    m_main.toolbarButton(7)->setEnabled(true);
    addFiles(chosen);
}

void WorksetCommands::addFiles(const QStringList& paths) {
    for (const QString& path : paths) {
        // Add takes files: a folder is refused by name, and the files after it are still added.
        if (QFileInfo(path).isDir()) {
            say(QStringLiteral("'%1' is a folder and was not added: only files can be added to the working set.")
                    .arg(path));
            continue;
        }
        QString error;
        const QString copy = copyInto(path, m_main.workFolder(), error);
        if (copy.isEmpty()) {
            say(QStringLiteral("'%1' could not be added to the working set: %2.").arg(path, error));
            continue;
        }
        AddList(path);
        // The row shows the file the user chose; Delete removes the copy made of it.
        m_controls.list->topLevelItem(m_controls.list->topLevelItemCount() - 1)->setData(1, Qt::UserRole, copy);
    }
}

void WorksetCommands::delete_Click() {
    QTreeWidgetItem* row = m_controls.list->currentItem();
    if (!row)
        return;
    const QString copy = row->data(1, Qt::UserRole).toString();
    delete row;
    // The work folder is the program's own: the copy goes whatever its permission bits say. A copy the
    // system keeps is not hidden from the user, since it would go into the next archive.
    if (copy.isEmpty() || !QFileInfo::exists(copy))
        return;
    QFile file(copy);
    if (!file.remove())
        say(QStringLiteral("The copy '%1' stayed in the working set: %2.").arg(copy, file.errorString()));
}

void WorksetCommands::say(const QString& text) {
    m_main.prompts().message(m_main.window(), m_main.shared().title, text, Prompts::Icon::None, Prompts::Buttons::Ok);
}
