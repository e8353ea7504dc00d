// SPDX-License-Identifier: MIT
// The working set: its rows and icons, and the New, Add and Delete commands.
#include "app/form1.h"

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

/// Copies `source` into `folder` under its own name, replacing a file of that name. The copy is made
/// under a temporary name and renamed into place, so a failed copy leaves the old file as it was.
bool copyInto(const QString& source, const QString& folder, QString& error) {
    const QFileInfo from(source);
    if (!from.isFile()) {
        error = QStringLiteral("File not found");
        return false;
    }
    const QString target = QDir(folder).filePath(from.fileName());
    const QFileInfo to(target);
    if (to.exists() && from.canonicalFilePath() == to.canonicalFilePath()) {
        error = QStringLiteral("The file is already the copy in the work folder");
        return false;
    }
    if (to.exists() && !to.isWritable()) {
        error = QStringLiteral("Permission denied");
        return false;
    }
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        error = in.errorString();
        return false;
    }
    QTemporaryFile out(QDir(folder).filePath(QStringLiteral(".add-XXXXXX")));
    if (!out.open()) {
        error = out.errorString();
        return false;
    }
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(buffer.data(), buffer.size());
        if (n < 0 || (n > 0 && out.write(buffer.constData(), n) != n)) {
            error = n < 0 ? in.errorString() : out.errorString();
            return false;
        }
        if (n == 0)
            break;
    }
    out.setPermissions(in.permissions());
    if (!out.flush() ||
        std::rename(QFile::encodeName(out.fileName()).constData(), QFile::encodeName(target).constData()) != 0) {
        error = out.errorString();
        return false;
    }
    out.setAutoRemove(false);
    return true;
}

} // namespace

void Form1::AddList(const QString& path) {
    // Only the list changes while a row is built; suspending the whole window would make Qt visit every
    // control for each row of a long Open.
    const DrawingSuspended suspended(ListView1);
    AddRow(path);
}

void Form1::AddRow(const QString& path) {
    const int p = GetIconIndex(path);
    const QFileInfo info(path);

    auto* row = new QTreeWidgetItem;
    row->setIcon(0, QIcon(ImageList1->image(p)));
    row->setData(0, Qt::UserRole, p); // the large and the small icon share the position
    ListView1->addTopLevelItem(row);
    row->setText(1, info.fileName());
    // A file that vanished keeps the cells filled so far, like a row whose build stopped at an error.
    if (!info.exists())
        return;
    row->setText(2, rowtext::sizeKb(info.size()));
    row->setText(3, rowtext::generalDate(info.lastModified()));
    row->setToolTip(3, row->text(3)); // a long date format does not fit the narrow column
    row->setText(4, QString::number(ListView1->topLevelItemCount() - 1));
}

int Form1::GetIconIndex(const QString& path) {
    // Only icon files and programs can have an icon of their own; for every other file the key is known
    // before any icon is looked up, and a cached type icon is found without touching the icon theme.
    if (!mayHaveOwnIcon(path)) {
        const int cached = ImageList2->indexOf(rowtext::iconKey(path, rowtext::IconKind::ByType));
        if (cached > 0)
            return cached;
    }
    const FileIcon icon = GetFileIcon(path);
    const QString key = rowtext::iconKey(path, icon.kind);
    if (const int cached = ImageList2->indexOf(key); cached > 0)
        return cached;
    const QPixmap large = drawIcon(icon.icon, Picture2, 32);
    const QPixmap small = drawIcon(icon.icon, Picture1, 16);
    ImageList1->add(key, small);
    return ImageList2->add(key, large);
}

void Form1::new_Click() {
    toolbarButton(3)->setEnabled(true);
    toolbarButton(7)->setEnabled(false);
    toolbarButton(4)->setEnabled(false);
    ListView1->clear();
    // A new working set starts from an empty work folder; links inside it are removed, never followed.
    workfolder::empty(m_workFolder);
}

void Form1::add_Click() {
    const QString chosen = m_prompts.openFile(this, {QStringLiteral("CommonDialog2"), QString(), QString()});
    if (chosen.isEmpty())
        return;
    toolbarButton(7)->setEnabled(true);
    QString error;
    if (!copyInto(chosen, m_workFolder, error)) {
        m_prompts.message(this, kAppTitle,
                          QStringLiteral("'%1' could not be added to the working set: %2.").arg(chosen, error),
                          Prompts::Icon::None, Prompts::Buttons::Ok);
        return;
    }
    AddList(chosen);
}

void Form1::delete_Click() {
    QTreeWidgetItem* row = ListView1->currentItem();
    if (!row)
        return;
    const QString name = row->text(1);
    delete row;
    const QString copy = QDir(m_workFolder).filePath(name);
    // Like the original, a read-only copy is not deleted.
    if (!name.isEmpty() && QFileInfo(copy).isWritable())
        QFile::remove(copy);
}
