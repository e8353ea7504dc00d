// SPDX-License-Identifier: MIT
#include "workset/peicon.h"

#include <QFile>

namespace peicon {

QByteArray firstIcon(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return firstIconFromImage(file.readAll());
}

QByteArray firstIconFromImage(const QByteArray&)
{
    return {};
}

} // namespace peicon
