// SPDX-License-Identifier: MIT
#include "workset/rowtext.h"

#include <QFileInfo>

namespace rowtext {

// Integer division truncates toward zero, so 1999 bytes give "1" and 2000 give "2"; nothing is
// rounded to the nearest.
QString sizeKb(qint64 bytes) {
    return QString::number(bytes / 1000);
}

QString generalDate(const QDateTime& when, const QLocale& locale) {
    if (when.time() == QTime(0, 0))
        return locale.toString(when.date(), QLocale::ShortFormat);
    return locale.toString(when, QLocale::ShortFormat);
}

QString extension(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    // The dot is sought only in the file name, so a dot in a folder name is ignored; "a.tar.gz"
    // gives "gz" and ".profile" gives "profile".
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1);
}

QString iconKey(const QString& path, IconKind kind) {
    if (kind == IconKind::Own)
        return path;
    return QStringLiteral("ID") + extension(path).toUpper();
}

} // namespace rowtext
