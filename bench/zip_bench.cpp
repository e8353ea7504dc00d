// SPDX-License-Identifier: MIT
// zip-bench SRC ARCHIVE: zips the folder SRC into ARCHIVE the way the zip commands do (the folder-tree
// collector's patterns, a CGZipFiles set, the zip library), with one difference so sizes compare fairly:
// names are stored relative to SRC's parent, as `cd parent && zip -r ARCHIVE SRC` stores them, instead of
// from the file-system root.
#include "zip/cgzipfiles.h"
#include "zip/collectfoldertree.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>

int main(int argc, char** argv) {
    // The print callback yields to an event loop after every message, as it does in the program.
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: zip-bench SRC ARCHIVE\n");
        return 2;
    }
    const QFileInfo source(QString::fromLocal8Bit(argv[1]));
    const QString archive = QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath();
    if (!source.isDir()) {
        std::fprintf(stderr, "zip-bench: %s is not a folder\n", argv[1]);
        return 2;
    }
    const QString parent = source.absolutePath();
    // The collector lists the relative source from the current folder, the library from its root folder.
    QDir::setCurrent(parent);

    CGZipFiles set;
    set.setZipFileName(archive);
    set.setUpdatingZip(false);
    set.setRootDirectory(parent);
    CollectFolderTree(set, source.fileName());
    const int32_t code = set.MakeZipFile();
    if (code != 0)
        std::fprintf(stderr, "%s", set.GetLastMessage().toLocal8Bit().constData());
    return code;
}
