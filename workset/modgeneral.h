// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

class Prompts;

class QWidget;

/// The folder picker shared by Zip Up, the zip dialog and Extract: shows the folder chooser owned by
/// `parent`, the window that asks, puts the chosen folder (or an empty text on cancel) into `selectedPath`
/// and returns it.
QString BrowseFolder(Prompts& prompts, QWidget* parent, QString& selectedPath, const QString& title);
