// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace testfiles {

/// Writes `bytes` to `path`, creating missing parent folders. Fails the test on error.
void write(const QString& path, const QByteArray& bytes = {});
/// The whole content of `path`; fails the test when it cannot be read.
QByteArray read(const QString& path);
/// `size` bytes of a repeatable, non-repeating pattern (different per `seed`).
QByteArray pattern(qsizetype size, unsigned seed = 1);
/// Creates the folders named by `relativeFolders` (paths with "/") below `root`.
void makeFolders(const QString& root, const QStringList& relativeFolders);
/// Every file and folder below `root`, as relative paths with "/", folders ending in "/", sorted.
QStringList listTree(const QString& root);
/// listTree with each file's content (in hex) after its name: equal snapshots mean nothing changed.
QStringList snapshot(const QString& root);

} // namespace testfiles
