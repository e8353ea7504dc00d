// SPDX-License-Identifier: MIT
#include "unzip/entryname.h"

#include <algorithm>

namespace unzip {

namespace {

bool isControl(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x01 && u <= 0x1f) || (u >= 0x7f && u <= 0x9f) || u == 0x2028 || u == 0x2029;
}

} // namespace

QString shownName(const QString& name) {
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        if (!isControl(c)) {
            out += c;
            continue;
        }
        switch (c.unicode()) {
        case '\r':
            out += QLatin1String("\\r");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        default:
            out += c.unicode() < 0x100 ? QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'))
                                       : QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        }
    }
    return out;
}

QString EntryPath::joined() const {
    QString out = folders.join(QLatin1Char('/'));
    if (!out.isEmpty())
        out += QLatin1Char('/');
    return out + file;
}

EntryPath splitEntryName(const QString& name) {
    EntryPath path;
    if (name.isEmpty()) {
        path.refusal = QStringLiteral("it has no name");
        return path;
    }
    if (name.front() == QLatin1Char('/') || name.front() == QLatin1Char('\\')) {
        path.refusal = QStringLiteral("its name is an absolute path, which would lead outside the target folder");
        return path;
    }
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':') && name.at(0).isLetter() && name.at(0).unicode() < 128) {
        path.refusal =
            QStringLiteral("its name starts with a drive letter, which would lead outside the target folder");
        return path;
    }

    if (std::any_of(name.cbegin(), name.cend(), isControl)) {
        path.refusal = QStringLiteral("its name holds control characters, which no file name needs");
        return path;
    }

    // Some Windows tools store "\" as the separator; it is never a character of a name here.
    QString normal = name;
    normal.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // "a/" and "a/." both name the folder a.
    const bool isFolder =
        normal.endsWith(QLatin1Char('/')) || normal == QLatin1String(".") || normal.endsWith(QLatin1String("/."));
    // The list is sized before it is filled: every entry of an archive of many files comes through here.
    QStringList parts;
    parts.reserve(normal.count(QLatin1Char('/')) + 1);
    for (const QStringView part : QStringView(normal).tokenize(u'/', Qt::SkipEmptyParts))
        if (part != u".")
            parts.append(part.toString());
    if (parts.contains(QStringLiteral(".."))) {
        path.refusal = QStringLiteral("its name contains \"..\", which would lead outside the target folder");
        return path;
    }
    if (parts.isEmpty()) {
        // "./" and the like: the target folder itself.
        return path;
    }
    if (!isFolder)
        path.file = parts.takeLast();
    path.folders = parts;
    return path;
}

} // namespace unzip
