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
};

/// Splits an entry name into folders and a file name. "/" and "\" both separate folders; empty and "."
/// components are dropped. A name that is absolute, starts with a drive letter or has a ".." component
/// is refused, because it could only be written outside the target folder.
///
/// Examples: "docs\\a.txt" gives folders {docs} and file "a.txt"; "a/./b/" gives folders {a, b} and no
/// file (a folder entry); "../x", "/etc/x", "C:x" and "a\\..\\..\\x" are refused.
EntryPath splitEntryName(const QString& name);

} // namespace unzip
