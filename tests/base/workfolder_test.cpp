// SPDX-License-Identifier: MIT
#include "base/workfolder.h"
#include "support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A work folder holding files, a sub-folder tree and links that point outside it.
struct WorkFolderWithLinks : ::testing::Test {
    // Every path below lives in this temporary folder, so the whole tree, the links included, goes
    // away with the fixture. The work folder sits two levels down and does not exist before
    // prepare() runs.
    QTemporaryDir tmp;
    QString work = tmp.filePath("app/ary");
    QString outside = tmp.filePath("outside");

    void SetUp() override {
        // prepare() must succeed on a path whose folders do not exist yet; the files are written
        // only after it.
        ASSERT_TRUE(workfolder::prepare(work));
        testfiles::write(work + "/a.txt", "a");
        testfiles::write(work + "/.hidden", "h");
        testfiles::write(work + "/docs/deep/b.txt", "b");
        testfiles::write(outside + "/keep.txt", "keep");
        // One link points at a folder outside and one at a file outside. Emptying or removing must
        // delete the links themselves and never what they point to.
        ASSERT_TRUE(QFile::link(outside, work + "/folderlink"));
        ASSERT_TRUE(QFile::link(outside + "/keep.txt", work + "/docs/filelink"));
    }

    void expectOutsideIntact() {
        // The outside tree must still hold exactly keep.txt with its four bytes, whatever the work
        // folder went through.
        EXPECT_EQ(testfiles::read(outside + "/keep.txt"), QByteArray("keep"));
        EXPECT_EQ(testfiles::listTree(outside), QStringList{"keep.txt"});
    }
};

TEST_F(WorkFolderWithLinks, PreparingAgainEmptiesWhatARunLeftBehindAndKeepsItPrivate) {
    // 0x7777 sets every permission bit for owner, user, group and other. Preparing again must
    // bring the folder back to 0x0700 (read, write and execute for the user only); the 0x0777 mask
    // ignores the owner bits.
    QFile::setPermissions(work, QFileDevice::Permissions(0x7777));
    EXPECT_TRUE(workfolder::prepare(work));
    EXPECT_TRUE(testfiles::listTree(work).isEmpty());
    EXPECT_EQ(QFileInfo(work).permissions() & 0x0777, QFileDevice::Permissions(0x0700));
    expectOutsideIntact();
}

TEST_F(WorkFolderWithLinks, ALinkAtItsPlaceIsNeverFollowed) {
    ASSERT_TRUE(workfolder::remove(work));
    ASSERT_TRUE(QFile::link(outside, work));
    // With the work path itself a link to the outside folder, emptying refuses rather than
    // emptying the target.
    EXPECT_FALSE(workfolder::empty(work));
    expectOutsideIntact();
    // prepare() replaces the link with a real folder, and the target stays untouched.
    EXPECT_TRUE(workfolder::prepare(work));
    EXPECT_FALSE(QFileInfo(work).isSymLink());
    EXPECT_TRUE(QFileInfo(work).isDir());
    expectOutsideIntact();
    ASSERT_TRUE(workfolder::remove(work));
    ASSERT_TRUE(QFile::link(outside, work));
    // Removing a work path that is a link succeeds by dropping the link alone.
    EXPECT_TRUE(workfolder::remove(work));
    expectOutsideIntact();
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

TEST(WorkFolder, OneRunningCopyOwnsIt) {
    QTemporaryDir tmp;
    const QString work = tmp.filePath("app/ary");
    {
        workfolder::Owner first(work);
        ASSERT_TRUE(first.claim());
        workfolder::Owner second(work);
        // While the first owner holds the claim, a second one on the same path is refused; after
        // release() the same object can claim.
        EXPECT_FALSE(second.claim());
        first.release();
        EXPECT_TRUE(second.claim());
    }
    // A claim whose process is gone, as after a kill, is taken over.
    testfiles::write(work + ".lock", "999999999\nqueldra-banto\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    workfolder::Owner next(work);
    EXPECT_TRUE(next.claim());
}

TEST(WorkFolder, DefaultLivesInTheUsersOwnDataFolder) {
    const QString path = workfolder::defaultPath();
    EXPECT_TRUE(path.endsWith("/ary"));
    // A path under the system's temporary folder would fail this check, even when it ends in
    // "/ary".
    EXPECT_FALSE(path.startsWith(QDir::tempPath()));
}

} // namespace
