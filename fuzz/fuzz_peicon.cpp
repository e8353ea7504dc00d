// SPDX-License-Identifier: MIT
// The Windows-program icon reader on any bytes: an .ico comes out only when it is complete.
#include "workset/peicon.h"

#include <QByteArray>
#include <QtEndian>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray image = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QByteArray ico = peicon::firstIconFromImage(image);
    if (ico.isEmpty())
        return 0;
    // Every image the directory names lies inside the .ico.
    const quint16 count = qFromLittleEndian<quint16>(ico.constData() + 4);
    for (quint16 i = 0; i < count; ++i) {
        const char* entry = ico.constData() + 6 + 16 * i;
        const quint64 length = qFromLittleEndian<quint32>(entry + 8);
        const quint64 offset = qFromLittleEndian<quint32>(entry + 12);
        if (offset + length > static_cast<quint64>(ico.size()))
            std::abort();
    }
    return 0;
}
