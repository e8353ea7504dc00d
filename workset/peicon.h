// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

/// Icons carried inside Windows programs and libraries (.exe, .dll).
namespace peicon {

/// The first icon group of the program file at `path`, as the bytes of a complete .ico file (every image
/// of the group), or an empty array when the file is not a Windows program, holds no icon, or is damaged.
/// Never reads outside the file, whatever its headers claim.
QByteArray firstIcon(const QString& path);

/// The same for a program image already in memory.
QByteArray firstIconFromImage(const QByteArray& image);

} // namespace peicon
