// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

/// Archives made by real peers for the extraction tests: Python's zipfile and Info-ZIP zip, run through
/// QProcess. Each helper fails the running test when the peer fails.
namespace peers {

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
