// SPDX-License-Identifier: MIT
#include "base/ticker.h"

namespace ticker {

QString startText(const QString& name) {
    return QString(100, QLatin1Char(' ')) + name;
}

QString step(const QString& title, const QString& name) {
    // A one-character title leaves an empty remainder here, and that is what sends the ticker back
    // to its start.
    const QString next = title.mid(1);
    return next.isEmpty() ? startText(name) : next;
}

} // namespace ticker
