// SPDX-License-Identifier: MIT
#pragma once

#include <QHash>
#include <QObject>
#include <QPixmap>
#include <QStringList>
#include <QVector>

/// An image list: pictures of one size under keys, at positions counted from 1. Images are only ever
/// added. Finding a key is a hash look-up, so the cost does not grow with the number of keys.
class ImageList : public QObject {
    Q_OBJECT
public:
    ImageList(const QString& name, QSize imageSize, QObject* parent = nullptr);

    QSize imageSize() const { return m_size; }
    int count() const { return static_cast<int>(m_images.size()); }
    /// The position (from 1) of `key`, compared exactly; 0 when absent.
    int indexOf(const QString& key) const { return m_index.value(key, 0); }
    /// Adds `image` under `key` and gives its position.
    int add(const QString& key, const QPixmap& image);
    QPixmap image(int position) const { return m_images.value(position - 1); }
    QString key(int position) const { return m_keys.value(position - 1); }
    QStringList keys() const { return m_keys; }

private:
    QSize m_size;
    QVector<QPixmap> m_images;
    QStringList m_keys;
    QHash<QString, int> m_index;
};
