// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

/// The scripts written beside the parts that join them again: the batch file for the Windows command
/// interpreter (`sourcename` + ".bat", CR LF lines) and a POSIX shell script (`sourcename` + ".sh", LF lines,
/// executable). Names in both are bare, so each joins the parts in the folder it lies in.
namespace split {

/// A name as the batch file writes it: bare when it holds none of & | < > ^ % ( ) !, otherwise in double
/// quotes with every % doubled, so that double-clicking the file cannot run what follows such a character.
/// Example: "rep.0" stays "rep.0"; "a&b.0" becomes "\"a&b.0\""; "100%.doc" becomes "\"100%%.doc\"".
QString batchName(const QString& name);

/// A name as the shell script writes it: always in single quotes, a quote inside written as '\''.
QString shellName(const QString& name);

/// The batch file's joining line with its CR LF. For part name "rep", 3 parts and source "report.doc":
/// "copy /b rep.0 + rep.1 + rep.2 report.doc\r\n".
QByteArray batchJoinLine(const QString& partname, qint64 partcount, const QString& sourcename);

/// The batch file's delete lines: "del rep.0\r\n" ... "del rep.2\r\n", then "del report.doc.bat\r\n".
QByteArray batchDeleteLines(const QString& partname, qint64 partcount, const QString& sourcename);

/// The shell script's start and joining line: it moves to its own folder (a double-clicked batch file runs
/// in its own folder too), stops at the first failing command so a failed join deletes nothing, and joins:
/// "#!/bin/sh\nset -e\ncd -- \"$(dirname -- \"$0\")\"\ncat -- 'rep.0' 'rep.1' 'rep.2' > 'report.doc'\n".
QByteArray shellJoinText(const QString& partname, qint64 partcount, const QString& sourcename);

/// The shell script's delete lines: "rm -- 'rep.0'\n" ... "rm -- 'rep.2'\n", then "rm -- 'report.doc.sh'\n".
QByteArray shellDeleteLines(const QString& partname, qint64 partcount, const QString& sourcename);

/// The batch file's and the shell script's names for a source name.
QString batchFileName(const QString& sourcename);
QString shellFileName(const QString& sourcename);

/// Writes both scripts with their joining lines into `folder`, replacing earlier ones; the shell script is
/// made executable. False when either cannot be written.
bool writeJoinScripts(const QString& folder, const QString& partname, qint64 partcount, const QString& sourcename);

/// appendbatch: appends the delete lines to both scripts in `folder`. False when either cannot be opened for
/// appending or written; lines written before the failure stay.
bool appendbatch(const QString& folder, const QString& partname, qint64 partcount, const QString& sourcename);

} // namespace split
