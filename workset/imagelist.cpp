// SPDX-License-Identifier: MIT
#include "workset/imagelist.h"

ImageList::ImageList(const QString& name, QSize imageSize, QObject* parent)
    : QObject(parent)
    , m_size(imageSize) {
    setObjectName(name);
}

int ImageList::add(const QString& key, const QPixmap& image) {
    m_images.push_back(image);
    m_keys.push_back(key);
    const int position = count();
    // The first image under a key is the one a look-up finds, as with a linear search from position 1.
    if (!m_index.contains(key))
        m_index.insert(key, position);
    return position;
}
