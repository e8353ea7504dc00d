// SPDX-License-Identifier: MIT
// A file over 4 GiB needs Zip64 fields. The source is sparse (zeros cost no disk) and deflates to a few MB.
#include "support/testfiles.h"
#include "zip/cgzipfiles.h"
#include "zip/collectfoldertree.h"

#include "support/peers.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(ZipBigFile, FileOver4GiBIsStoredWithZip64) {
    QTemporaryDir tmp;
    const QString r = tmp.filePath("R");
    const qint64 bigSize = (qint64(4) << 30) + 5;
    {
        testfiles::write(r + "/big.bin");
        QFile big(r + "/big.bin");
        ASSERT_TRUE(big.open(QIODevice::ReadWrite));
        ASSERT_TRUE(big.resize(bigSize - 5)); // a hole, no data written
        ASSERT_TRUE(big.seek(bigSize - 5));
        ASSERT_EQ(big.write("tail!"), 5);
    }
    testfiles::write(r + "/small.txt", "small");
    testfiles::makeFolders(r, {"empty"});

    CGZipFiles set;
    set.setZipFileName(tmp.filePath("big.zip"));
    CollectFolderTree(set, r);
    ASSERT_EQ(set.MakeZipFile(), 0) << set.GetLastMessage().toStdString();

    EXPECT_EQ(peers::unzipTest(tmp.filePath("big.zip")), QString());
    const QString prefix = r.mid(1) + "/";
    QStringList expected = {prefix + "big.bin", prefix + "empty/", prefix + "small.txt"};
    QStringList listed = peers::unzipNames(tmp.filePath("big.zip"));
    listed.sort();
    EXPECT_EQ(listed, expected);
    // Python reads the directory only; unzip -t has already inflated and checked every byte.
    const std::vector<peers::Entry> entries = peers::pythonEntries(tmp.filePath("big.zip"), false);
    QStringList names = peers::names(entries);
    names.sort();
    EXPECT_EQ(names, expected);
    for (const peers::Entry& e : entries) {
        if (e.name.endsWith("big.bin")) {
            EXPECT_EQ(e.size, bigSize);
        }
    }
    EXPECT_EQ(peers::pythonRead(tmp.filePath("big.zip"), prefix + "small.txt"), "small");
}

} // namespace
