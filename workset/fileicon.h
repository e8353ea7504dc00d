// SPDX-License-Identifier: MIT
#pragma once

#include "workset/rowtext.h"

#include <QIcon>

/// An icon of a file, with how it was found.
struct FileIcon {
    QIcon icon; ///< null when no icon at all could be had
    rowtext::IconKind kind = rowtext::IconKind::ByType;
};

/// The file's own icon when it is an icon file Qt can read or a Windows program or library carrying an
/// icon resource; otherwise the icon theme's icon for its type (by extension), falling back to a generic
/// file icon. A path longer than 250 characters or with blanks at either end always gets its type icon.
FileIcon GetFileIcon(const QString& path);

/// Whether the file can have an icon of its own at all (an icon file or a program, by extension). For any
/// other file the icon is its type's, so the cache key is known without looking up an icon.
bool mayHaveOwnIcon(const QString& path);

/// Makes the icon theme usable where the desktop names none (a bare X server, the offscreen platform).
void chooseIconTheme();
