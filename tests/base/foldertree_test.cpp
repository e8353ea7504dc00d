// SPDX-License-Identifier: MIT
// Walking and removing trees through folder handles: the Open order, links, and depths whose paths no
// single system call could take.
#include "base/foldertree.h"

#include "support/testfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Strips the root and its slash from each path, and fails for any path not under the root.
QStringList relative(const QString& root, const QStringList& paths) {
    QStringList out;
    for (const QString& p : paths) {
        EXPECT_TRUE(p.startsWith(root + '/')) << p.toStdString();
        out << p.mid(root.size() + 1);
    }
    return out;
}

TEST(FolderTreeWalk, SubFoldersFirstThenFilesByNameAndLinksOnlyToFilesInside) {
    QTemporaryDir tmp;
    const QString root = tmp.filePath("ary");
    const QString outside = tmp.filePath("outside");
    testfiles::write(outside + "/secret.txt", "outside");
    testfiles::write(root + "/b.txt", "b");
    testfiles::write(root + "/a.txt", "a");
    testfiles::write(root + "/.hidden", "h");
    testfiles::write(root + "/zero.bin");
    testfiles::write(root + "/docs/c.txt", "c");
    testfiles::write(root + "/docs/sub/d.txt", "d");
    testfiles::write(root + "/Zeta/e.txt", "e");
    testfiles::write(root + "/Müller/f.txt", "f");
    testfiles::makeFolders(root, {"empty"});
    ASSERT_TRUE(QFile::link("b.txt", root + "/link_to_b"));                  // a file inside: listed
    ASSERT_TRUE(QFile::link("../docs/sub/d.txt", root + "/Zeta/link_to_d")); // through real folders: listed
    ASSERT_TRUE(QFile::link("docs", root + "/link_to_docs"));                // a folder: neither entered nor listed
    ASSERT_TRUE(QFile::link("link_to_docs/c.txt", root + "/through_link"));  // passes through a link
    ASSERT_TRUE(QFile::link("link_to_b", root + "/link_to_link"));           // a link to such a link: listed
    ASSERT_TRUE(QFile::link("loop_b", root + "/loop_a"));                    // a loop of links
    ASSERT_TRUE(QFile::link("loop_a", root + "/loop_b"));
    ASSERT_TRUE(QFile::link("../outside/secret.txt", root + "/escape"));   // leaves the tree
    ASSERT_TRUE(QFile::link(outside + "/secret.txt", root + "/absolute")); // absolute
    ASSERT_TRUE(QFile::link("missing.txt", root + "/dangling"));

    QString error;
    // The expected order: subfolders first, by name in code order ('M' < 'Z' < 'd'), each one's
    // own subfolders before its files, then the root's files by name ('.' sorts before 'a'). Links
    // to files inside are listed, reached directly or through other links. Left out are the empty
    // folder, the link to a folder, the link through it, the loop, the links that leave the tree,
    // the absolute link and the dangling link.
    const std::optional<QStringList> files = foldertree::listFiles(root, error);

    ASSERT_TRUE(files) << error.toStdString();
    EXPECT_EQ(relative(root, *files),
              (QStringList{"Müller/f.txt", "Zeta/e.txt", "Zeta/link_to_d", "docs/sub/d.txt", "docs/c.txt", ".hidden",
                           "a.txt", "b.txt", "link_to_b", "link_to_link", "zero.bin"}));
}

TEST(FolderTreeWalk, StopsWhenAskedAndReportsAnUnreadableRoot) {
    QTemporaryDir tmp;
    testfiles::write(tmp.filePath("t/a.txt"));
    testfiles::write(tmp.filePath("t/b.txt"));
    QStringList seen;
    QString error;
    // The callback returns false after the first file, so the walk stops there. walkFiles still
    // reports success.
    EXPECT_TRUE(foldertree::walkFiles(
        tmp.filePath("t"),
        [&seen](const QString& p) {
            seen << p;
            return false;
        },
        error));
    EXPECT_EQ(seen, QStringList{tmp.filePath("t/a.txt")});

    // A missing root gives nothing, and the error names the path.
    EXPECT_FALSE(foldertree::listFiles(tmp.filePath("missing"), error));
    EXPECT_TRUE(error.contains(tmp.filePath("missing"))) << error.toStdString();
    // A link in place of the root is not entered either.
    ASSERT_TRUE(QFile::link(tmp.filePath("t"), tmp.filePath("link")));
    EXPECT_FALSE(foldertree::listFiles(tmp.filePath("link"), error));
}

/// A chain of `depth` folders with long names, one file in each, made through handles: the deepest paths
/// are longer than any path a system call accepts.
QStringList makeDeepTree(const QString& root, int depth) {
    QDir().mkpath(root);
    // Each level is opened relative to the handle of the level above, so no full path is ever
    // passed to a system call.
    int fd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY);
    EXPECT_GE(fd, 0);
    QStringList expected;
    QString below;
    for (int level = 0; level < depth; ++level) {
        // Each folder name is "level", the level number and 110 'x', about 117 bytes with its
        // slash, so 40 levels come to roughly 4,680 bytes.
        const QByteArray folder = QByteArray("level") + QByteArray::number(level) + QByteArray(110, 'x');
        const QByteArray file = "file" + QByteArray::number(level) + ".txt";
        const int f = openat(fd, file.constData(), O_WRONLY | O_CREAT, 0644);
        EXPECT_GE(f, 0);
        EXPECT_EQ(::write(f, "x", 1), 1);
        ::close(f);
        // Prepending puts the deepest file first, matching the deepest-first listing. below is the
        // current folder's path relative to the root.
        expected.prepend(below + QString::fromUtf8(file));
        EXPECT_EQ(mkdirat(fd, folder.constData(), 0755), 0);
        // The child is opened before the parent's handle is closed.
        const int next = openat(fd, folder.constData(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
        below += QString::fromUtf8(folder) + '/';
    }
    ::close(fd);
    return expected;
}

TEST(FolderTree, FortyLevelsDeepAreListedDeepestFirstAndRemovedWhole) {
    QTemporaryDir tmp;
    const QString root = tmp.filePath("ary");
    const QStringList expected = makeDeepTree(root, 40);
    // expected.first() is the deepest file, the longest path.
    ASSERT_GT(expected.first().size() + root.size(), 4096) << "the tree should outgrow PATH_MAX";

    QString error;
    const std::optional<QStringList> files = foldertree::listFiles(root, error);
    ASSERT_TRUE(files) << error.toStdString();
    EXPECT_EQ(relative(root, *files), expected);

    EXPECT_TRUE(foldertree::removeTree(root, error)) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(root));
    // Nothing is left in the temporary folder, hidden entries included.
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{});
}

TEST(FolderTreeRemove, NeverFollowsALinkAndRemovesReadOnlyFolders) {
    QTemporaryDir tmp;
    const QString root = tmp.filePath("ary");
    const QString outside = tmp.filePath("outside");
    testfiles::write(outside + "/keep.txt", "keep");
    testfiles::write(root + "/a.txt", "a");
    testfiles::write(root + "/locked/inner/b.txt", "b");
    ASSERT_TRUE(QFile::link(outside, root + "/to_outside"));
    ASSERT_TRUE(QFile::link(outside + "/keep.txt", root + "/locked/to_keep"));
    // Mode 0555 makes the folder unwritable, so its entries cannot be removed as it stands. The
    // removal must still take it whole, while the links in it go without touching their targets.
    ASSERT_EQ(chmod(QFile::encodeName(root + "/locked").constData(), 0555), 0);

    QString error;
    EXPECT_TRUE(foldertree::removeTree(root, error)) << error.toStdString();

    EXPECT_FALSE(QFileInfo::exists(root));
    EXPECT_EQ(testfiles::listTree(outside), QStringList{"keep.txt"});
    EXPECT_EQ(testfiles::read(outside + "/keep.txt"), "keep");
}

TEST(FolderTreeRemove, ALinkInPlaceOfTheTreeGoesAloneAndAMissingTreeIsRemovedAlready) {
    QTemporaryDir tmp;
    testfiles::write(tmp.filePath("real/keep.txt"), "keep");
    ASSERT_TRUE(QFile::link(tmp.filePath("real"), tmp.filePath("ary")));
    QString error;
    // Removing a link in place of the tree removes only the link. A second call, with nothing
    // there, also succeeds.
    EXPECT_TRUE(foldertree::removeTree(tmp.filePath("ary"), error)) << error.toStdString();
    EXPECT_FALSE(QFileInfo(tmp.filePath("ary")).isSymLink());
    EXPECT_EQ(testfiles::listTree(tmp.filePath("real")), QStringList{"keep.txt"});
    EXPECT_TRUE(foldertree::removeTree(tmp.filePath("ary"), error));
}

// folder is the link's folder as components below the root, and target is the link's text.
// expected is the resolved components, or nothing when the target leaves the root.
struct Resolve {
    const char* name;
    QStringList folder;
    QByteArray target;
    std::optional<QStringList> expected;
};

class FolderTreeResolve : public ::testing::TestWithParam<Resolve> {};

TEST_P(FolderTreeResolve, StaysInsideOrGivesNothing) {
    const Resolve& c = GetParam();
    EXPECT_EQ(foldertree::resolveInside(c.folder, c.target), c.expected);
}

// From "a", ".." resolves to the root itself, an empty list. "../../../x" from a/b climbs above
// the root. "../ary/x" from the root is refused, though it would come back into the tree. Absolute
// and empty targets give nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, FolderTreeResolve,
    ::testing::Values(Resolve{"Sibling", {}, "hello.txt", QStringList{"hello.txt"}},
                      Resolve{"UpAndOver", {"a", "b"}, "../c/d.txt", QStringList{"a", "c", "d.txt"}},
                      Resolve{"DotsAndDoubleSlashes", {"a"}, "./x//./y", QStringList{"a", "x", "y"}},
                      Resolve{"UpToTheRoot", {"a"}, "..", QStringList{}},
                      Resolve{"AboveTheRoot", {"a", "b"}, "../../../x", std::nullopt},
                      Resolve{"OutAndBackIn", {}, "../ary/x", std::nullopt},
                      Resolve{"Absolute", {"a"}, "/etc/passwd", std::nullopt},
                      Resolve{"Empty", {"a"}, "", std::nullopt}),
    [](const ::testing::TestParamInfo<Resolve>& row) { return std::string(row.param.name); });

} // namespace
