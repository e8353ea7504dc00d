// SPDX-License-Identifier: MIT
#include "splitter/joinscript.h"

#include "splitter/checksumfile.h"
#include "splitter/safefile.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace split {

namespace {

// Line ending for every line of both batch file variants; the shell script uses LF only.
const QString kCrLf = QStringLiteral("\r\n");

// Builds a part's file name from the prefix and a zero-based index, so "rep" and 2 give "rep.2";
// the batch and shell text both build their part names through it.
QString partFileName(const QString& partname, qint64 index) {
    return partname + QLatin1Char('.') + QString::number(index);
}

// The script files are text in the system's 8-bit encoding, as the command interpreter reads them.
QByteArray encode(const QString& text) {
    return text.toLocal8Bit();
}

// Only ASCII letters, digits, ".", "_" and "-" count as plain. A single other character, such as a
// space, "&" or "%", makes the name Quoted rather than Bare.
bool isPlain(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'.' || u == u'_' ||
           u == u'-';
}

// A bare name cannot hold "!", because isPlain rejects it. So the guard line is only ever added
// for names that batchName puts in quotes.
bool needsDelayedExpansionOff(const QString& partname, const QString& sourcename) {
    return partname.contains(QLatin1Char('!')) || sourcename.contains(QLatin1Char('!'));
}

// Copies each read bit to the execute bit of the same class by shifting the 0444 bits right by
// two. For example, 0644 becomes 0644 | 0111 = 0755, and 0640 becomes 0640 | 0110 = 0750.
bool defaultMakeExecutable(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    // Executable for whoever may read it, as chmod +x would do under the usual umask.
    const mode_t mode = st.st_mode & 07777;
    return ::fchmod(fd, mode | ((mode & 0444) >> 2)) == 0;
}

// Opens without O_CREAT, so it only appends to a file that already exists, and O_NOFOLLOW refuses
// a symbolic link at the path. The descriptor is closed even when the write fails, and the result
// is true only when both the write and the close succeed.
bool appendTo(const QString& path, const QByteArray& bytes) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = writeAll(fd, bytes.constData(), bytes.size());
    return (::close(fd) == 0) && written;
}

} // namespace

// A forbidden, control or surrogate character returns Unsafe at once, before the rest of the name
// is looked at. Otherwise `plain` stays true only while every character so far passes isPlain.
BatchQuoting batchQuoting(const QString& name) {
    static const QString kForbidden = QStringLiteral("\"<>:|?*/\\");
    bool plain = true;
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control || kForbidden.contains(c) || c.isSurrogate())
            return BatchQuoting::Unsafe;
        plain = plain && isPlain(c);
    }
    // A character the system's 8-bit encoding cannot carry does not survive the round trip, so any
    // difference from the original name marks it Unsafe.
    if (QString::fromLocal8Bit(name.toLocal8Bit()) != name)
        return BatchQuoting::Unsafe;
    return plain ? BatchQuoting::Bare : BatchQuoting::Quoted;
}

// Doubling "%" is only needed inside quotes, because a Bare name never contains "%".
QString batchName(const QString& name) {
    if (batchQuoting(name) == BatchQuoting::Bare)
        return name;
    QString quoted = name;
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// The part name is tested first, so it is the one reported when both names are unsafe.
std::optional<QString> unsafeBatchName(const QString& partname, const QString& sourcename) {
    for (const QString& name : {partname, sourcename})
        if (batchQuoting(name) == BatchQuoting::Unsafe)
            return name;
    return std::nullopt;
}

// Every name is quoted, even a plain one. A quote inside closes the string, adds an escaped quote
// and reopens it, so "it's" becomes "'it'\''s'".
QString shellName(const QString& name) {
    QString quoted = name;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

namespace {

// Parts are separated by " + " and the last part is followed by a single space before the
// destination. For "rep", 2 parts and "out" this gives "copy /b rep.0 + rep.1 out".
QString copyCommand(const QString& partname, qint64 partcount, const QString& sourcename) {
    QString line = QStringLiteral("copy /b ");
    for (qint64 i = 0; i < partcount; ++i)
        line +=
            batchName(partFileName(partname, i)) + (i < partcount - 1 ? QStringLiteral(" + ") : QStringLiteral(" "));
    return line + batchName(sourcename);
}

} // namespace

// The guard is put before the copy line and both are encoded together, ending with a single CR LF.
QByteArray batchJoinLine(const QString& partname, qint64 partcount, const QString& sourcename) {
    const QString guard = needsDelayedExpansionOff(partname, sourcename)
                              ? QStringLiteral("@setlocal DisableDelayedExpansion") + kCrLf
                              : QString();
    return encode(guard + copyCommand(partname, partcount, sourcename) + kCrLf);
}

// `sizes` is indexed by part number, so sizes[i] must be the expected byte count of
// "<partname>.i".
QByteArray batchGuardedText(const ScriptParts& parts) {
    QStringList lines{
        QStringLiteral("@echo off"), QStringLiteral("setlocal DisableDelayedExpansion"),
        QStringLiteral("rem The parts are deleted only when each one is there with its full size and the join "
                       "succeeded.")};
    // A missing part has no size, so one test per part covers missing and incomplete parts alike; the names
    // stay out of the loop's body, where "%" would be read as a loop variable.
    for (qint64 i = 0; i < parts.count(); ++i)
        lines << QStringLiteral("for %%F in (") + batchName(partFileName(parts.partname, i)) +
                     QStringLiteral(") do if not \"%%~zF\"==\"") + QString::number(parts.sizes[size_t(i)]) +
                     QStringLiteral("\" goto failed");
    // The copy command has no delete on its own line: a failing copy jumps to :failed, so none of
    // the del lines below it run.
    lines << copyCommand(parts.partname, parts.count(), parts.sourcename) + QStringLiteral(" || goto failed");
    for (qint64 i = 0; i < parts.count(); ++i)
        lines << QStringLiteral("del ") + batchName(partFileName(parts.partname, i));
    lines << QStringLiteral("del ") + batchName(checksumFileName(parts.partname));
    // The batch file goes last, on the line that also ends it: the interpreter reads a batch file line by
    // line and would otherwise look for the next line in the file just deleted.
    lines << QStringLiteral("del ") + batchName(batchFileName(parts.sourcename)) + QStringLiteral(" & exit /b 0");
    // This block is reached only through "goto failed", because the success path ends earlier with
    // "exit /b 0".
    lines << QStringLiteral(":failed")
          << QStringLiteral("echo A part is missing or incomplete, or the join failed: no part was deleted.")
          << QStringLiteral("pause") << QStringLiteral("exit /b 1");
    return encode(lines.join(kCrLf) + kCrLf);
}

// The script is assembled in a fixed order: the helper functions, one size check per part, the
// checksum check, then the join itself. Every name is passed through shellName.
QByteArray shellJoinText(const ScriptParts& parts) {
    const QString sums = shellName(checksumFileName(parts.partname));
    QString text = QStringLiteral(
        "#!/bin/sh\n"
        "# Joins the parts into their file, in this script's folder. A part that is missing, has the wrong\n"
        "# size or does not match the checksum file stops it before anything is joined or deleted.\n"
        "set -e\n"
        "cd -- \"$(dirname -- \"$0\")\"\n"
        "sums=SUMS\n"
        "verify=\n"
        "if [ -f \"$sums\" ] && command -v sha256sum >/dev/null 2>&1; then\n"
        "    verify=1\n"
        "else\n"
        "    echo \"The parts are checked by their sizes only: no checksum file or no sha256sum.\" >&2\n"
        "fi\n"
        "# present NAME SIZE: the part is there with SIZE bytes.\n"
        "present() {\n"
        "    if [ ! -f \"$1\" ]; then\n"
        "        printf \"Part '%s' is missing. Nothing was joined or deleted.\\n\" \"$1\" >&2\n"
        "        exit 1\n"
        "    fi\n"
        "    size=$(wc -c < \"$1\") || size=0\n"
        "    size=$((size))\n"
        "    if [ \"$size\" -lt \"$2\" ]; then\n"
        "        printf \"Part '%s' is short: %s of %s bytes. Nothing was joined or deleted.\\n\" \"$1\" \"$size\" "
        "\"$2\" >&2\n"
        "        exit 1\n"
        "    fi\n"
        "    if [ \"$size\" -gt \"$2\" ]; then\n"
        "        printf \"Part '%s' is damaged: %s bytes instead of %s. Nothing was joined or deleted.\\n\" \"$1\" "
        "\"$size\" \"$2\" >&2\n"
        "        exit 1\n"
        "    fi\n"
        "}\n"
        "# matches NAME LINE: the part's digest is the one on line LINE of the checksum file.\n"
        "matches() {\n"
        "    line=$(sed -n \"$2p\" -- \"$sums\")\n"
        "    line=${line#\\\\}\n"
        "    actual=$(sha256sum < \"$1\") || actual=\n"
        "    if [ \"${actual%% *}\" != \"${line%% *}\" ]; then\n"
        "        printf \"Part '%s' is damaged: it does not match '%s'. Nothing was joined or deleted.\\n\" "
        "\"$1\" \"$sums\" >&2\n"
        "        exit 1\n"
        "    fi\n"
        "}\n");
    // Inserted by replacing a marker, not by arg(), which would also act on a "%1" inside the name.
    text.replace(QStringLiteral("SUMS"), sums);
    // Every part's size is checked before any hashing, and the first part that is missing or has
    // the wrong size ends the script.
    for (qint64 i = 0; i < parts.count(); ++i)
        text += QStringLiteral("present ") + shellName(partFileName(parts.partname, i)) + QLatin1Char(' ') +
                QString::number(parts.sizes[size_t(i)]) + QLatin1Char('\n');
    // One pass of sha256sum over all parts; only when it fails are the parts hashed one by one, to name the
    // first that differs.
    text += QStringLiteral("if [ -n \"$verify\" ] && ! sha256sum -c --status -- \"$sums\" >/dev/null 2>&1; then\n");
    for (qint64 i = 0; i < parts.count(); ++i)
        text += QStringLiteral("    matches ") + shellName(partFileName(parts.partname, i)) + QLatin1Char(' ') +
                QString::number(i + 1) + QLatin1Char('\n');
    // This is reached only when every part matched its own line, yet the combined check still
    // failed. The fault is therefore blamed on the checksum file rather than on a part.
    text += QStringLiteral("    printf \"'%s' does not match the parts. Nothing was joined or deleted.\\n\" "
                           "\"$sums\" >&2\n"
                           "    exit 1\n"
                           "fi\n");
    // Joined under a hidden name, created exclusively (set -C), and renamed only when complete, so a failed
    // join leaves no partial file under the source's name.
    text += QStringLiteral("tmp=") + shellName(QLatin1Char('.') + parts.sourcename + QStringLiteral(".joining")) +
            QStringLiteral("\n"
                           "trap 'rm -f -- \"$tmp\"' EXIT\n"
                           "rm -f -- \"$tmp\"\n"
                           "set -C\n"
                           "cat --");
    // The parts are handed to cat in index order, which is the order their bytes are concatenated.
    for (qint64 i = 0; i < parts.count(); ++i)
        text += QLatin1Char(' ') + shellName(partFileName(parts.partname, i));
    text += QStringLiteral(" > \"$tmp\"\n"
                           "set +C\n"
                           "mv -f -- \"$tmp\" ") +
            shellName(parts.sourcename) + QLatin1Char('\n');
    // The shell script is written in the same 8-bit encoding as the batch file, with LF line
    // endings.
    return encode(text);
}

// The checksum file is removed with "rm -f", so its absence does not stop a script running under
// set -e. A part that cannot be removed does stop it, before the script deletes itself on the
// final line.
QByteArray shellDeleteLines(const QString& partname, qint64 partcount, const QString& sourcename) {
    QString lines;
    for (qint64 i = 0; i < partcount; ++i)
        lines += QStringLiteral("rm -- ") + shellName(partFileName(partname, i)) + QLatin1Char('\n');
    lines += QStringLiteral("rm -f -- ") + shellName(checksumFileName(partname)) + QLatin1Char('\n');
    lines += QStringLiteral("rm -- ") + shellName(shellFileName(sourcename)) + QLatin1Char('\n');
    return encode(lines);
}

// For example, "report.doc" gives "report.doc.bat".
QString batchFileName(const QString& sourcename) {
    return sourcename + QStringLiteral(".bat");
}

// For example, "report.doc" gives "report.doc.sh".
QString shellFileName(const QString& sourcename) {
    return sourcename + QStringLiteral(".sh");
}

// The batch file is handled first. If writing it fails, the function returns at once with
// `written` false and no shell script is attempted.
ScriptsWritten writeJoinScripts(const QString& folder, const ScriptParts& parts, const MakeExecutable& makeExecutable) {
    ScriptsWritten result;
    const QDir dir(folder);
    if (const std::optional<QString> unsafe = unsafeBatchName(parts.partname, parts.sourcename)) {
        result.unsafeName = *unsafe;
        // A batch file left by an earlier split under this name would join other parts, or these wrongly.
        ::unlink(QFile::encodeName(dir.filePath(batchFileName(parts.sourcename))).constData());
    } else {
        if (!writeNewFile(dir.filePath(batchFileName(parts.sourcename)),
                          batchJoinLine(parts.partname, parts.count(), parts.sourcename)))
            return result;
        result.batchWritten = true;
    }

    // When the shell script cannot be created, `written` stays false, even though `batchWritten`
    // may already be true.
    const int fd = createNew(dir.filePath(shellFileName(parts.sourcename)));
    if (fd < 0)
        return result;
    const QByteArray text = shellJoinText(parts);
    const bool written = writeAll(fd, text.constData(), text.size());
    // Best-effort: on a file system without permission bits the script still runs as "sh name.sh".
    result.executable = written && (makeExecutable ? makeExecutable(fd) : defaultMakeExecutable(fd));
    // The descriptor is closed in every case past this point, and `written` needs both the write
    // and the close to have succeeded.
    result.written = (::close(fd) == 0) && written;
    return result;
}

// With an unsafe name, the batch step is skipped and only the shell script is extended. If the
// guarded batch file fails to write, the shell script is left untouched and the function returns
// false.
bool appendbatch(const QString& folder, const ScriptParts& parts) {
    const QDir dir(folder);
    if (!unsafeBatchName(parts.partname, parts.sourcename) &&
        !writeNewFile(dir.filePath(batchFileName(parts.sourcename)), batchGuardedText(parts)))
        return false;
    // The result is appendTo's result, so it is false when the shell script is missing, is a link,
    // or cannot be written.
    return appendTo(dir.filePath(shellFileName(parts.sourcename)),
                    shellDeleteLines(parts.partname, parts.count(), parts.sourcename));
}

} // namespace split
