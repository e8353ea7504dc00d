// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

/// Overwrites a password's bytes before its memory goes back, so no copy of it lingers in freed memory,
/// and empties it. A shared QByteArray or QString detaches first, so the copy wiped is this one.
void wipeSecret(QByteArray& bytes);
void wipeSecret(QString& text);
