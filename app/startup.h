// SPDX-License-Identifier: MIT
#pragma once

#include <QStringList>

class Form1;

/// What the program does once its main window is made: shows it centred and, when the command line names
/// an archive (`queldra-banto ARCHIVE.zip`, as a file manager's "Open with" runs it), opens that archive as
/// Open does. `arguments` are the command line's, without the program's own name.
void startProgram(Form1& form, const QStringList& arguments);

/// The help page for a program in `programFolder`: help.html beside it (a build folder), else where an
/// installation puts it (<prefix>/share/queldra-banto/help.html for <prefix>/bin). When neither exists,
/// the first place, so the about window can name where it looked.
QString helpPageFor(const QString& programFolder);
