// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

/// The checksum file written beside the parts: one line per part in the form `sha256sum -c` reads.
namespace split {

/// The checksum file's name for a part name: "rep" gives "rep.sha256".
QString checksumFileName(const QString& partname);

/// One line as sha256sum writes it: the digest, two blanks, the name, LF. A name holding "\", LF or CR
/// has them written as "\\", "\n" and "\r", and the line then starts with "\".
/// Example: ("ab12…", "rep.0") gives "ab12…  rep.0\n"; ("ab12…", "a\b") gives "\ab12…  a\\b\n".
QByteArray checksumLine(const QByteArray& hex, const QString& name);

struct ChecksumEntry {
    QString name;
    QByteArray hex; ///< 64 lowercase hex digits
    bool operator==(const ChecksumEntry&) const = default;
};

/// The entries of a checksum file, in its order; nothing when any line is not a digest line (a digest
/// marked binary with "*" is read too). Upper-case digits are read as lower-case.
std::optional<std::vector<ChecksumEntry>> parseChecksums(const QByteArray& text);

} // namespace split
