// SPDX-License-Identifier: MIT
#include "base/ticker.h"
#include "base/workfolder.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A work folder holding files, a sub-folder tree and links that point outside it.
struct WorkFolderWithLinks : ::testing::Test {
    QTemporaryDir tmp;
    QString work = tmp.filePath("app/ary");
    QString outside = tmp.filePath("outside");

    void SetUp() override {
        ASSERT_TRUE(workfolder::create(work));
        testfiles::write(work + "/a.txt", "a");
        testfiles::write(work + "/.hidden", "h");
        testfiles::write(work + "/docs/deep/b.txt", "b");
        testfiles::write(outside + "/keep.txt", "keep");
        ASSERT_TRUE(QFile::link(outside, work + "/folderlink"));
        ASSERT_TRUE(QFile::link(outside + "/keep.txt", work + "/docs/filelink"));
    }

    void expectOutsideIntact() {
        EXPECT_EQ(testfiles::read(outside + "/keep.txt"), QByteArray("keep"));
        EXPECT_EQ(testfiles::listTree(outside), QStringList{"keep.txt"});
    }
};

TEST_F(WorkFolderWithLinks, CreateRefusesAnExistingFolder) {
    EXPECT_FALSE(workfolder::create(work));
    EXPECT_TRUE(QFileInfo::exists(work + "/a.txt"));
}

TEST_F(WorkFolderWithLinks, EmptyingRemovesEverythingInsideButNothingOutside) {
    EXPECT_TRUE(workfolder::empty(work));
    EXPECT_TRUE(QFileInfo(work).isDir());
    EXPECT_TRUE(testfiles::listTree(work).isEmpty());
    expectOutsideIntact();
}

TEST_F(WorkFolderWithLinks, RemovingTakesTheWholeTreeButNothingOutside) {
    EXPECT_TRUE(workfolder::remove(work));
    EXPECT_FALSE(QFileInfo::exists(work));
    expectOutsideIntact();
}

TEST(WorkFolder, DefaultLivesInTheUsersOwnDataFolder) {
    const QString path = workfolder::defaultPath();
    EXPECT_TRUE(path.endsWith("/ary"));
    EXPECT_FALSE(path.startsWith(QDir::tempPath()));
}

TEST(Ticker, CycleOfTheMainTitleNeverLeavesItEmpty) {
    const QString name = "QUELDRA BANTO";
    QString title = ticker::startText(name);
    ASSERT_EQ(title.size(), 113);
    for (int step = 1; step <= 112; ++step) {
        title = ticker::step(title, name);
        ASSERT_FALSE(title.isEmpty()) << "step " << step;
    }
    EXPECT_EQ(title, "O");
    title = ticker::step(title, name);
    EXPECT_EQ(title, ticker::startText(name));
}

} // namespace
