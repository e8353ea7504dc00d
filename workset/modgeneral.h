// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

class Prompts;

/// The folder picker shared by Zip Up, the zip dialog and Extract: shows the folder chooser owned by the
/// active window, puts the chosen folder (or an empty text on cancel) into `selectedPath` and returns it.
QString BrowseFolder(Prompts& prompts, QString& selectedPath, const QString& title);
