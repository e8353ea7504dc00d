// SPDX-License-Identifier: MIT
#include "support/testfiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace testfiles {

// The missing parent folders are made first so the open cannot fail for that reason. Truncate
// makes shorter bytes replace longer old content entirely. These ASSERTs end only this helper.
void write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size()) << path.toStdString();
}

QByteArray read(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

// The same size and seed always give the same bytes. A shorter pattern is a prefix of a longer one
// with the same seed.
QByteArray pattern(qsizetype size, unsigned seed) {
    QByteArray out(size, Qt::Uninitialized);
    // The seed is mixed into a fixed starting state, so each seed gives its own stream.
    quint32 x = 2463534242u ^ seed;
    for (qsizetype i = 0; i < size; ++i) {
        // xorshift32: cheap and never settles into a short cycle, so byte shifts show up in comparisons.
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // Only the low byte of each state is kept.
        out[i] = static_cast<char>(x);
    }
    return out;
}

void makeFolders(const QString& root, const QStringList& relativeFolders) {
    for (const QString& rel : relativeFolders)
        ASSERT_TRUE(QDir(root).mkpath(rel)) << rel.toStdString();
}

QStringList listTree(const QString& root) {
    QStringList out;
    // Hidden and System make dot files and links show up as well. Without FollowSymlinks the
    // iterator does not descend through a link to a folder.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    const QDir base(root);
    while (it.hasNext()) {
        it.next();
        QString rel = base.relativeFilePath(it.filePath());
        // A link to a folder gets no "/", so it is listed as a plain name (such as "lnk") and
        // nothing behind it is listed.
        if (it.fileInfo().isDir() && !it.fileInfo().isSymLink())
            rel += '/';
        out << rel;
    }
    out.sort();
    return out;
}

QStringList snapshot(const QString& root) {
    QStringList out;
    for (const QString& rel : listTree(root)) {
        const QFileInfo info(root + "/" + rel);
        // Folders and links carry no content, so a link's target is never read through it.
        out << rel + (info.isFile() && !info.isSymLink() ? " " + read(info.filePath()).toHex() : "");
    }
    return out;
}

} // namespace testfiles
