// SPDX-License-Identifier: MIT
#include "base/secret.h"

#include <cstring>

// explicit_bzero, unlike memset, is not dropped by the compiler when the memory is not read again.
void wipeSecret(QByteArray& bytes) {
    if (!bytes.isEmpty())
        ::explicit_bzero(bytes.data(), static_cast<std::size_t>(bytes.size()));
    bytes.clear();
}

void wipeSecret(QString& text) {
    if (!text.isEmpty())
        ::explicit_bzero(text.data(), static_cast<std::size_t>(text.size()) * sizeof(QChar));
    text.clear();
}
