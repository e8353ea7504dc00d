// SPDX-License-Identifier: MIT
#include "app/form1.h"
#include "app/prompts.h"
#include "workset/fileicon.h"

#include <QApplication>
#include <QScreen>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("queldra-banto"));
    QGuiApplication::setApplicationDisplayName(QString());
    chooseIconTheme();

    QtPrompts prompts;
    Form1 form(prompts, {});
    // Centred on the screen when first shown.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = form.frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        form.move(frame.topLeft());
    }
    form.show();
    return app.exec();
}
