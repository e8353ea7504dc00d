// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

/// Walking and removing folder trees of any depth through open folder handles. Paths are only ever built
/// for the caller; the walk itself goes one component at a time from an open folder (openat, fdopendir,
/// unlinkat), never follows a link into a folder, and keeps one folder open at a time below the root, so
/// neither the depth of a tree nor the length of its paths limits it.
namespace foldertree {

/// Lists the files below `root` in the order the Open command shows them: for each folder, its sub-folders
/// first (each one's whole tree, in name order), then the folder's own files in name order. Hidden files
/// count. A link to a folder is never entered; a link is listed as a file when it leads, without leaving
/// the tree and without passing through another link, to a regular file inside the tree. Names are
/// compared as texts, as the folder list sorts them.
///
/// `onFile` receives each file's full path (`root`, "/", the path below it); returning false stops the
/// walk. Returns false with `error` set when a folder of the tree cannot be read (the files given before
/// stay given); true otherwise, also when `onFile` stopped it.
///
/// Example: root holding b.txt, a.txt, docs/c.txt and docs/sub/d.txt gives docs/sub/d.txt, docs/c.txt,
/// a.txt, b.txt.
bool walkFiles(const QString& root, const std::function<bool(const QString& path)>& onFile, QString& error);

/// The same, collected; std::nullopt with `error` set when a folder cannot be read.
std::optional<QStringList> listFiles(const QString& root, QString& error);

/// Removes `path` and everything below it, never following a link: a link below it is removed as the
/// link, and when `path` itself is a link only the link goes. A missing `path` counts as removed.
/// Returns false with `error` set (naming the first thing that could not be removed) when something is
/// left; it goes on removing what it can.
bool removeTree(const QString& path, QString& error);

/// Where a link's target leads, as folder components below the tree's root, when it stays inside:
/// `linkFolder` is the folder holding the link (components below the root), `target` the link's text.
/// "." components drop out, ".." goes up one folder; a target that is absolute, empty or climbs above the
/// root gives std::nullopt. Only the text is read; whether a component is a link is the caller's check.
///
/// Example: in folder {a, b}, "../c/d.txt" gives {a, c, d.txt}; "../../../x" gives std::nullopt.
std::optional<QStringList> resolveInside(const QStringList& linkFolder, const QByteArray& target);

} // namespace foldertree
