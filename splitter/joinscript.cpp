// SPDX-License-Identifier: MIT
#include "splitter/joinscript.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <algorithm>

namespace split {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

QString partFileName(const QString& partname, qint64 index) {
    return partname + QLatin1Char('.') + QString::number(index);
}

// The script files are text in the system's 8-bit encoding, as the command interpreter reads them.
QByteArray encode(const QString& text) {
    return text.toLocal8Bit();
}

bool writeNew(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool append(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    const bool written = file.write(bytes) == bytes.size();
    file.close();
    return written && file.error() == QFileDevice::NoError;
}

} // namespace

QString batchName(const QString& name) {
    static const QString kSpecial = QStringLiteral("&|<>^%()!");
    const bool special = std::any_of(name.cbegin(), name.cend(), [](QChar c) { return kSpecial.contains(c); });
    if (!special)
        return name;
    QString quoted = name;
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString shellName(const QString& name) {
    QString quoted = name;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QByteArray batchJoinLine(const QString& partname, qint64 partcount, const QString& sourcename) {
    QString line = QStringLiteral("copy /b ");
    for (qint64 i = 0; i < partcount; ++i)
        line +=
            batchName(partFileName(partname, i)) + (i < partcount - 1 ? QStringLiteral(" + ") : QStringLiteral(" "));
    return encode(line + batchName(sourcename) + kCrLf);
}

QByteArray batchDeleteLines(const QString& partname, qint64 partcount, const QString& sourcename) {
    QString lines;
    for (qint64 i = 0; i < partcount; ++i)
        lines += QStringLiteral("del ") + batchName(partFileName(partname, i)) + kCrLf;
    lines += QStringLiteral("del ") + batchName(batchFileName(sourcename)) + kCrLf;
    return encode(lines);
}

QByteArray shellJoinText(const QString& partname, qint64 partcount, const QString& sourcename) {
    QString text = QStringLiteral("#!/bin/sh\nset -e\ncd -- \"$(dirname -- \"$0\")\"\ncat --");
    for (qint64 i = 0; i < partcount; ++i)
        text += QLatin1Char(' ') + shellName(partFileName(partname, i));
    return encode(text + QStringLiteral(" > ") + shellName(sourcename) + QLatin1Char('\n'));
}

QByteArray shellDeleteLines(const QString& partname, qint64 partcount, const QString& sourcename) {
    QString lines;
    for (qint64 i = 0; i < partcount; ++i)
        lines += QStringLiteral("rm -- ") + shellName(partFileName(partname, i)) + QLatin1Char('\n');
    lines += QStringLiteral("rm -- ") + shellName(shellFileName(sourcename)) + QLatin1Char('\n');
    return encode(lines);
}

QString batchFileName(const QString& sourcename) {
    return sourcename + QStringLiteral(".bat");
}

QString shellFileName(const QString& sourcename) {
    return sourcename + QStringLiteral(".sh");
}

bool writeJoinScripts(const QString& folder, const QString& partname, qint64 partcount, const QString& sourcename) {
    const QDir dir(folder);
    if (!writeNew(dir.filePath(batchFileName(sourcename)), batchJoinLine(partname, partcount, sourcename)))
        return false;
    const QString shell = dir.filePath(shellFileName(sourcename));
    if (!writeNew(shell, shellJoinText(partname, partcount, sourcename)))
        return false;
    return QFile::setPermissions(shell, QFile::permissions(shell) | QFile::ExeOwner | QFile::ExeGroup |
                                            QFile::ExeOther | QFile::ExeUser);
}

bool appendbatch(const QString& folder, const QString& partname, qint64 partcount, const QString& sourcename) {
    const QDir dir(folder);
    return append(dir.filePath(batchFileName(sourcename)), batchDeleteLines(partname, partcount, sourcename)) &&
           append(dir.filePath(shellFileName(sourcename)), shellDeleteLines(partname, partcount, sourcename));
}

} // namespace split
