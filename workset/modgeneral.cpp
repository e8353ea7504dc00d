// SPDX-License-Identifier: MIT
#include "workset/modgeneral.h"

#include "base/prompts.h"

QString BrowseFolder(Prompts& prompts, QWidget* parent, QString& selectedPath, const QString& title) {
    // The asking window, not whichever is active: with the program in the background there is no active
    // window, and an unowned picker would count as the program's last window when it closes.
    selectedPath = prompts.chooseFolder(parent, title);
    return selectedPath;
}
