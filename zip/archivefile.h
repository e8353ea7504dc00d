// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <zip.h>

namespace zipengine {

/// The archive's file as a libzip source: libzip reads an existing archive from it and writes the new one
/// into it, for zip_open_from_source.
///
/// Reading goes through libzip's own file source. Writing goes into a temporary file beside the archive,
/// renamed over it when libzip commits and removed when libzip rolls back, so a failed run leaves the
/// archive as it was. Between the two, the bytes pass through a buffer of a few MiB: libzip writes each
/// entry's local header, then its data, then seeks back to write the header again with the sizes and CRC.
/// libzip's own file source writes through stdio, which flushes at every such seek and reads the block
/// back: six system calls an entry, most of the writing thread's time on a tree of small files. Here the
/// header is written again in the buffer while it is still there.
///
/// Null (with `error` set) when the source cannot be made.
zip_source_t* makeArchiveSource(const QByteArray& path, zip_error_t* error);

} // namespace zipengine
