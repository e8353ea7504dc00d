// SPDX-License-Identifier: MIT
#include "splitter/checksumfile.h"

#include <QFile>

namespace split {

QString checksumFileName(const QString& partname) {
    return partname + QStringLiteral(".sha256");
}

QByteArray checksumLine(const QByteArray& hex, const QString& name) {
    const QByteArray raw = QFile::encodeName(name);
    QByteArray escaped;
    // Backslash, newline and carriage return are escaped; every other byte passes as it is.
    for (const char c : raw) {
        if (c == '\\')
            escaped += "\\\\";
        else if (c == '\n')
            escaped += "\\n";
        else if (c == '\r')
            escaped += "\\r";
        else
            escaped += c;
    }
    // Each escape adds one byte, so a size difference shows that one happened, and the line then
    // gets a leading backslash. The three-byte name a, newline, b becomes the four bytes a,
    // backslash, n, b.
    return (escaped.size() != raw.size() ? QByteArray("\\") : QByteArray()) + hex + "  " + escaped + '\n';
}

namespace {

std::optional<QByteArray> unescape(const QByteArray& name) {
    QByteArray out;
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (name[i] != '\\') {
            out += name[i];
            continue;
        }
        // A backslash at the very end escapes nothing, so the name is refused.
        if (++i == name.size())
            return std::nullopt;
        switch (name[i]) {
        case '\\':
            out += '\\';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        // Any other escaped character refuses the whole file, not just this line.
        default:
            return std::nullopt;
        }
    }
    return out;
}

bool isHex(const QByteArray& text) {
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

} // namespace

std::optional<std::vector<ChecksumEntry>> parseChecksums(const QByteArray& text) {
    std::vector<ChecksumEntry> entries;
    QList<QByteArray> lines = text.split('\n');
    // A final newline leaves an empty last piece, which is dropped here. An empty text gives an
    // empty list rather than a refusal, while an empty line anywhere else fails the length check.
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    for (QByteArray line : lines) {
        const bool escaped = line.startsWith('\\');
        if (escaped)
            line.remove(0, 1);
        // 64 digits, a blank, a blank or "*", and a name of at least one character.
        if (line.size() < 67 || line[64] != ' ' || (line[65] != ' ' && line[65] != '*') || !isHex(line.left(64)))
            return std::nullopt;
        // The name starts after the 64 digits and the two separator characters.
        const QByteArray name = line.mid(66);
        const std::optional<QByteArray> raw = escaped ? unescape(name) : std::optional<QByteArray>(name);
        if (!raw)
            return std::nullopt;
        // Digests are lowercased, so uppercase hex reads the same as lowercase.
        entries.push_back({QFile::decodeName(*raw), line.left(64).toLower()});
    }
    return entries;
}

} // namespace split
