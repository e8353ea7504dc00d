// SPDX-License-Identifier: MIT
#include "base/screen.h"

#include "base/twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

int px(int twips) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Converts at the primary screen's logical DPI, or at 96 when there is no screen.
    return twipsToPixels(twips, screen ? screen->logicalDotsPerInch() : 96.0);
}

QRect twipsRect(int left, int top, int width, int height) {
    return QRect(px(left), px(top), px(width), px(height));
}

void centreOnScreen(QWidget* window) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The frame includes the title bar, so the whole window is centred within the available area.
    // The window stays where it is when there is no primary screen.
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}
