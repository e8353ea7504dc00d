// SPDX-License-Identifier: MIT
#pragma once

#include <QRect>

class QWidget;

/// Designed places and sizes, in twips, turned into pixels for the primary screen.
int px(int twips);
QRect twipsRect(int left, int top, int width, int height);

/// Moves a window so that its frame is centred on the primary screen.
void centreOnScreen(QWidget* window);
