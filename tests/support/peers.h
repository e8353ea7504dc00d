// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <vector>

/// Other programs as test peers. Checking an archive: Info-ZIP's unzip and Python's zipfile
/// (peers_check.cpp). Making archives the extraction tests read: Python's zipfile and Info-ZIP zip, run
/// through QProcess (peers_make.cpp). Each helper fails the running test when the peer fails.
namespace peers {

/// What Python's zipfile sees of one entry.
struct Entry {
    QString name;
    int flags = 0;     ///< general purpose bits (0x800: UTF-8 name)
    unsigned mode = 0; ///< Unix type and permission bits
    QList<int> time;   ///< year, month, day, hour, minute, second
    qint64 size = 0;
};

/// Runs `unzip -t -q`; empty when unzip found no error, otherwise what it said (fails the test if it
/// cannot run at all).
QString unzipTest(const QString& archive);

/// The entry names as `unzip -Z1` lists them.
QStringList unzipNames(const QString& archive);

/// The entries as Python's zipfile reads them. With `readAll` every entry's data is also read and its
/// CRC checked (ZipFile.testzip); a failure fails the test.
std::vector<Entry> pythonEntries(const QString& archive, bool readAll = true);

/// The names of `entries`, in order.
QStringList names(const std::vector<Entry>& entries);

/// One entry's data as Python reads it.
QByteArray pythonRead(const QString& archive, const QString& name);

// Making archives.

/// Runs `body` with python3 after a preamble that defines ARCHIVE (the archive to write), OUTSIDE and
/// helpers: entry(name, data, method, mode), link(name, target), make(entries) (tuples or entry()
/// results), patch(old, new, count) (replace bytes that occur
/// `count` times, default once), data_span(name) (offset and size of an
/// entry's stored data).
void python(const QString& archive, const QString& body, const QString& outside = {});

/// Runs `script` with bash in `folder`, with ARCHIVE set to `archive`.
void shell(const QString& archive, const QString& folder, const QString& script);

/// `zip -r -q archive .` run inside `folder`, plus `extraOptions` (e.g. "-fz").
void zipFolder(const QString& folder, const QString& archive, const QStringList& extraOptions = {});

} // namespace peers
