// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

/// The scrolling title of the main window, the splitter and the zip dialog.
namespace ticker {

/// 100 blanks followed by `name`: the text a ticker starts from.
QString startText(const QString& name);

/// One step: `title` without its first character; when that leaves nothing, the start text again, so the
/// title is never empty. From "QUELDRA BANTO" with 100 blanks (113 characters) the 112th step leaves "O"
/// and the 113th gives the 113-character text back.
QString step(const QString& title, const QString& name);

} // namespace ticker
