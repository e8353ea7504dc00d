// SPDX-License-Identifier: MIT
#include "base/systemerror.h"

#include <cstring>

QString systemErrorText(int err) {
    // Decoded at once, before a later strerror call can overwrite the text it points to.
    return QString::fromLocal8Bit(std::strerror(err));
}
