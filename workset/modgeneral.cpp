// SPDX-License-Identifier: MIT
#include "workset/modgeneral.h"

#include "base/prompts.h"

#include <QApplication>

QString BrowseFolder(Prompts& prompts, QString& selectedPath, const QString& title) {
    selectedPath = prompts.chooseFolder(QApplication::activeWindow(), title);
    return selectedPath;
}
