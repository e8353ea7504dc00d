// SPDX-License-Identifier: MIT
#pragma once

#include <QFile>
#include <algorithm>

/// A file that takes `limit` bytes and fails every write after them, leaving those bytes on disk: the
/// write-failure seam of the writers' tests (a full disk part-way).
class FailingFile : public QFile {
public:
    FailingFile(const QString& path, qint64 limit)
        : QFile(path)
        , m_left(limit) {}

protected:
    qint64 writeData(const char* data, qint64 len) override {
        const qint64 accepted = std::min(len, m_left);
        const qint64 written = accepted > 0 ? QFile::writeData(data, accepted) : 0;
        m_left -= std::max<qint64>(written, 0);
        return written == len ? written : -1;
    }

private:
    qint64 m_left;
};
