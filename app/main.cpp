// SPDX-License-Identifier: MIT
#include "app/form1.h"
#include "base/prompts.h"
#include "base/screen.h"
#include "workset/fileicon.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("queldra-banto"));
    QGuiApplication::setApplicationDisplayName(QString());
    chooseIconTheme();
    // The program ends through Exit alone: a dialog closing while no window is shown must not end it.
    QApplication::setQuitOnLastWindowClosed(false);

    QtPrompts prompts;
    Form1 form(prompts, {});
    // Centred on the screen when first shown.
    centreOnScreen(&form);
    form.show();
    return app.exec();
}
