// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

/// The names the zip commands give their archives.
namespace zipnames {

/// The last component of `path`, the text after its last "/": "/data/Photos" gives "Photos", the file
/// system root "/" gives "".
/// The splitter's split::GetFilename (splitter/partwriter.h) differs: it also cuts at "\" and turns blanks into "_".
QString GetFilename(const QString& path);

/// The archive the zip dialog makes of `source` in `destination`: the destination, "/" and the source's
/// last component, with no extension (the library adds ".zip"). ("/media/Backup", "/data/Photos") gives
/// "/media/Backup/Photos"; a destination "/" gives "//Photos"; a source "/" gives "/media/Backup/", which
/// names a folder and so makes no archive.
QString dialogArchive(const QString& destination, const QString& source);

/// The archive the zip library writes for the name `archive`: the name itself, with ".zip" added when its
/// last component has no dot. "/media/Backup/Photos" gives "/media/Backup/Photos.zip".
QString writtenArchive(const QString& archive);

} // namespace zipnames
