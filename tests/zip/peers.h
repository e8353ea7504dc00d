// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

/// Other programs' word on an archive: Info-ZIP's unzip and Python's zipfile.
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

} // namespace peers
