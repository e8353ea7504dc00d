// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

/// The program's title: the main window's caption and the title of its message boxes.
inline const QString kAppTitle = QStringLiteral("QUELDRA BANTO");
