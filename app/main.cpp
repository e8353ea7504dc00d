// SPDX-License-Identifier: MIT
#include "app/form1.h"
#include "app/startup.h"
#include "base/localzone.h"
#include "base/prompts.h"
#include "workset/fileicon.h"

#include <QApplication>

int main(int argc, char** argv) {
    pinLocalTimeZone();
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("queldra-banto"));
    QGuiApplication::setApplicationDisplayName(QString());
    QGuiApplication::setDesktopFileName(QStringLiteral("queldra-banto"));
    chooseIconTheme();
    // The program ends through Exit alone: a dialog closing while no window is shown must not end it.
    QApplication::setQuitOnLastWindowClosed(false);

    QtPrompts prompts;
    Form1 form(prompts, {});
    startProgram(form, QCoreApplication::arguments().mid(1));
    return app.exec();
}
