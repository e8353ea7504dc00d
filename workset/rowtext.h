// SPDX-License-Identifier: MIT
#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

/// The texts of a working-set row and the key under which its icon is cached.
namespace rowtext {

/// The "Size (kb)" cell: bytes divided by 1000, rounded down. 999 bytes give "0", 1999 give "1".
QString sizeKb(qint64 bytes);

/// The "Creation Time" cell in the general date format: the locale's short date and time, or the date
/// alone when the time is exactly midnight.
QString generalDate(const QDateTime& when, const QLocale& locale = QLocale::system());

/// How a file's icon was found: the file's own (an icon file, a program with icon resources) or the
/// icon of its type.
enum class IconKind { Own, ByType };

/// The cache key: the path itself for an own icon, "ID" and the upper-case extension for a type icon
/// ("notes.txt" gives "IDTXT", a name without extension "ID").
QString iconKey(const QString& path, IconKind kind);

/// The text after the last "." of the last path component, empty when there is none.
QString extension(const QString& path);

} // namespace rowtext
