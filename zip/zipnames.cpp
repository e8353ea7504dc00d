// SPDX-License-Identifier: MIT
#include "zip/zipnames.h"

namespace zipnames {

QString GetFilename(const QString& path) {
    // With no "/", lastIndexOf gives -1, so the whole path comes back: "Photos" gives "Photos".
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString dialogArchive(const QString& destination, const QString& source) {
    return destination + QLatin1Char('/') + GetFilename(source);
}

QString writtenArchive(const QString& archive) {
    // Only the last component counts: "/a.b/Photos" still gets ".zip", while "notes.tar" stays as
    // it is.
    if (archive.endsWith(QLatin1Char('/')) || archive.section(QLatin1Char('/'), -1).contains(QLatin1Char('.')))
        return archive;
    return archive + QStringLiteral(".zip");
}

} // namespace zipnames
