// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <optional>
#include <vector>

/// The scripts written beside the parts that join them again: the batch file for the Windows command
/// interpreter (`sourcename` + ".bat", CR LF lines) and a POSIX shell script (`sourcename` + ".sh", LF lines,
/// executable). Names in both are bare, so each joins the parts in the folder it lies in.
namespace split {

/// What the scripts know of one split: the part name prefix, the joined file's name and every part's size
/// in index order (their number is the part count).
struct ScriptParts {
    QString partname;
    QString sourcename;
    std::vector<qint64> sizes;
    qint64 count() const { return qint64(sizes.size()); }
};

/// How the batch file writes a name. Bare: every character is a letter or digit (ASCII), ".", "_" or "-",
/// which the command interpreter reads as part of a name wherever it stands. Quoted: anything else the
/// interpreter can take inside double quotes. Unsafe: a name it cannot quote safely, because it holds a
/// double quote, a control character (CR and LF among them), a character Windows forbids in file names
/// (< > : | ? * / \) or one the system's 8-bit encoding cannot carry; such names get no batch file.
enum class BatchQuoting { Bare, Quoted, Unsafe };
BatchQuoting batchQuoting(const QString& name);

/// A name as the batch file writes it: bare, or in double quotes with every % doubled (a batch file reads
/// "%%" as one "%"), so that double-clicking the file cannot run what follows a character such as "&".
/// Example: "rep.0" stays "rep.0"; "a&b.0" becomes "\"a&b.0\""; "100%.doc" becomes "\"100%%.doc\"".
QString batchName(const QString& name);

/// The first of the part name and the source name that the batch file cannot carry (BatchQuoting::Unsafe);
/// nothing when both are fine.
std::optional<QString> unsafeBatchName(const QString& partname, const QString& sourcename);

/// A name as the shell script writes it: always in single quotes, a quote inside written as '\''.
QString shellName(const QString& name);

/// The batch file's joining line with its CR LF. For part name "rep", 3 parts and source "report.doc":
/// "copy /b rep.0 + rep.1 + rep.2 report.doc\r\n". When a quoted name holds "!", the line is preceded by
/// "@setlocal DisableDelayedExpansion\r\n", so a system that expands !variables! leaves the name alone.
QByteArray batchJoinLine(const QString& partname, qint64 partcount, const QString& sourcename);

/// The batch file with the delete option. It deletes nothing unless every part is there with its full size
/// and "copy /b" reports success; otherwise it says so and waits for a key. For rep (1413120, 174080 bytes)
/// and report.doc:
///
///     @echo off
///     setlocal DisableDelayedExpansion
///     rem The parts are deleted only when each one is there with its full size and the join succeeded.
///     for %%F in (rep.0) do if not "%%~zF"=="1413120" goto failed
///     for %%F in (rep.1) do if not "%%~zF"=="174080" goto failed
///     copy /b rep.0 + rep.1 report.doc || goto failed
///     del rep.0
///     del rep.1
///     del rep.sha256
///     del report.doc.bat & exit /b 0
///     :failed
///     echo A part is missing or incomplete, or the join failed: no part was deleted.
///     pause
///     exit /b 1
QByteArray batchGuardedText(const ScriptParts& parts);

/// The shell script: it moves to its own folder, checks that every part is there with its size, then (when
/// the checksum file and sha256sum are present) runs `sha256sum -c` once and, only if that fails, hashes the
/// parts one by one. The first part that is missing, short, longer or different stops it with a message
/// naming the part and exit status 1. Only then are the parts joined into a hidden temporary file, renamed
/// to the source name when complete.
QByteArray shellJoinText(const ScriptParts& parts);

/// The shell script's delete lines: "rm -- 'rep.0'\n" ... "rm -- 'rep.2'\n", "rm -f -- 'rep.sha256'\n",
/// then "rm -- 'report.doc.sh'\n". Appended after the join, they run only when it succeeded.
QByteArray shellDeleteLines(const QString& partname, qint64 partcount, const QString& sourcename);

/// The batch file's and the shell script's names for a source name.
QString batchFileName(const QString& sourcename);
QString shellFileName(const QString& sourcename);

/// What writing the scripts did.
struct ScriptsWritten {
    bool written = false;      ///< false: a script could not be written
    bool batchWritten = false; ///< false when a name is unsafe for the batch file (see `unsafeName`)
    QString unsafeName;        ///< the name that kept the batch file from being written
    bool executable = false;   ///< the shell script's executable bit could be set
};

/// Sets the executable bits of an open file; the default adds x wherever the file has r.
using MakeExecutable = std::function<bool(int fd)>;

/// Writes the scripts with their joining lines into `folder`, each created anew without following a link
/// at its place: the batch file only when both names are safe for it, the shell script always. The shell
/// script is made executable best-effort: failing that is reported, not a failure.
ScriptsWritten writeJoinScripts(const QString& folder, const ScriptParts& parts,
                                const MakeExecutable& makeExecutable = {});

/// appendbatch: the delete option. The batch file (when there is one) is written anew as the guarded
/// variant; the shell script gets the delete lines appended. False when either cannot be written; what was
/// written before the failure stays.
bool appendbatch(const QString& folder, const ScriptParts& parts);

} // namespace split
