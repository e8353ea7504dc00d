// SPDX-License-Identifier: MIT
#include "workset/fileicon.h"

#include "workset/peicon.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeDatabase>
#include <QStyle>

namespace {

// A program's own icon is looked up through a path field of 250 characters whose blanks at both ends are trimmed.
// A path that does not come through that field unchanged (longer than 250 characters, or with blanks at either
// end) would key the icon cache with a name that is not the file's, so such a file shows the icon of its type.
constexpr int kPathField = 250;

bool fitsPathField(const QString& path) {
    if (path.size() > kPathField)
        return false;
    return !path.startsWith(QLatin1Char(' ')) && !path.endsWith(QLatin1Char(' '));
}

QIcon iconFromIcoBytes(const QByteArray& ico) {
    QBuffer buffer;
    buffer.setData(ico);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "ico");
    QIcon icon;
    for (int i = 0; i < qMax(1, reader.imageCount()); ++i) {
        if (i > 0 && !reader.jumpToImage(i))
            break;
        const QImage image = reader.read();
        if (!image.isNull())
            icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

const QStringList& iconFileExtensions() {
    static const QStringList extensions = {QStringLiteral("ico"), QStringLiteral("cur"), QStringLiteral("icns"),
                                           QStringLiteral("xpm"), QStringLiteral("xbm"), QStringLiteral("svg"),
                                           QStringLiteral("svgz")};
    return extensions;
}

bool isProgramExtension(const QString& ext) {
    return ext == QLatin1String("exe") || ext == QLatin1String("dll");
}

QIcon ownIcon(const QString& path) {
    const QString ext = rowtext::extension(path).toLower();
    if (iconFileExtensions().contains(ext)) {
        QImageReader reader(path);
        if (!reader.canRead())
            return {};
        QIcon icon(path);
        return icon.availableSizes().isEmpty() && icon.pixmap(32).isNull() ? QIcon() : icon;
    }
    if (isProgramExtension(ext)) {
        const QByteArray ico = peicon::firstIcon(path);
        return ico.isEmpty() ? QIcon() : iconFromIcoBytes(ico);
    }
    return {};
}

QIcon typeIcon(const QString& path) {
    static QMimeDatabase mimes;
    const QMimeType type = mimes.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    for (const QString& name : {type.iconName(), type.genericIconName(), QStringLiteral("text-x-generic")}) {
        QIcon icon = QIcon::fromTheme(name);
        if (!icon.isNull())
            return icon;
    }
    return QApplication::style()->standardIcon(QStyle::SP_FileIcon);
}

} // namespace

bool mayHaveOwnIcon(const QString& path) {
    const QString ext = rowtext::extension(path).toLower();
    return iconFileExtensions().contains(ext) || isProgramExtension(ext);
}

FileIcon GetFileIcon(const QString& path) {
    const QIcon own = ownIcon(path);
    if (!own.isNull())
        return {own, fitsPathField(path) ? rowtext::IconKind::Own : rowtext::IconKind::ByType};
    return {typeIcon(path), rowtext::IconKind::ByType};
}

void chooseIconTheme() {
    // Without a desktop session Qt knows no theme; take a full-colour one when it is installed.
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
    const QString current = QIcon::themeName();
    if (!current.isEmpty() && current != QLatin1String("hicolor"))
        return;
    for (const QString& dir : QIcon::themeSearchPaths()) {
        if (QFileInfo::exists(dir + QStringLiteral("/oxygen/index.theme"))) {
            QIcon::setThemeName(QStringLiteral("oxygen"));
            return;
        }
    }
    QIcon::setThemeName(QStringLiteral("Adwaita"));
}
