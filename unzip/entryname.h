// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

namespace unzip {

/// Where an entry's name leads below the target folder.
struct EntryPath {
    QStringList folders; ///< folder components below the target, outermost first
    QString file;        ///< the last component; empty for a folder entry
    QString refusal;     ///< not empty: the name is refused, in plain words, and nothing is written

    /// The folders and the file joined with "/": the one spelling of where the entry goes, by which
    /// entries of the same place are found.
    QString joined() const;
};

/// Splits an entry name into folders and a file name. "/" and "\" both separate folders; empty and "."
/// components are dropped. A name that is absolute, starts with a drive letter or has a ".." component
/// is refused, because it could only be written outside the target folder; so is a name holding a control
/// character (a line break, a tab, an escape: U+0001 to U+001F, U+007F to U+009F, and the Unicode line
/// and paragraph separators), which no file name needs and which could fake lines wherever it is shown.
///
/// Examples: "docs\\a.txt" gives folders {docs} and file "a.txt"; "a/./b/" gives folders {a, b} and no
/// file (a folder entry); "../x", "/etc/x", "C:x" and "a\\..\\..\\x" are refused.
EntryPath splitEntryName(const QString& name);

/// `name` as a message shows it: control characters written as escapes ("\r", "\n", "\t", "\x1b",
/// "\u2028"), so a name cannot start a line of its own in a report.
///
/// Example: "x\r\nstart calc\r\n.txt" is shown as x\r\nstart calc\r\n.txt, on one line.
QString shownName(const QString& name);

} // namespace unzip
