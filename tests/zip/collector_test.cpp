// SPDX-License-Identifier: MIT
// The folder-tree collector: one "*.*" pattern per folder, source first, then each folder's whole tree.
#include "base/apperror.h"
#include "support/testfiles.h"
#include "zip/cgzipfiles.h"
#include "zip/collectfoldertree.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QStringList collected(const QString& source) {
    CGZipFiles set;
    CollectFolderTree(set, source);
    const std::vector<QString> vector = set.nameVector();
    return QStringList(vector.begin() + 1, vector.end() - 1); // without placeholder and trailing slot
}

/// The patterns expected for folders given relative to `source` ("" is the source itself).
QStringList patterns(const QString& source, const QStringList& folders) {
    QStringList out;
    for (const QString& f : folders)
        out << (f.isEmpty() ? source + "/*.*" : source + "/" + f + "/*.*");
    return out;
}

struct TreeCase {
    const char* name;
    QStringList folders;  ///< created below the source, in this order
    QStringList expected; ///< the collected folders, in order
};

class CollectFolderTreeOrder : public ::testing::TestWithParam<TreeCase> {};

TEST_P(CollectFolderTreeOrder, CollectsEveryFolderOnceInPreOrder) {
    QTemporaryDir tmp;
    const QString source = tmp.filePath("R");
    testfiles::makeFolders(source, GetParam().folders);
    ASSERT_TRUE(QDir().mkpath(source));
    testfiles::write(source + "/file.txt", "files do not matter");
    EXPECT_EQ(collected(source), patterns(source, GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Trees, CollectFolderTreeOrder,
    ::testing::Values(
        TreeCase{"NoSubfolders", {}, {""}}, TreeCase{"TwoFirstLevelFolders", {"B", "A"}, {"", "A", "B"}},
        TreeCase{"SingleChain", {"A/B/C/D"}, {"", "A", "A/B", "A/B/C", "A/B/C/D"}},
        // Siblings below the second level, beside and below deeper chains: the walk reaches every one.
        TreeCase{"ThirdLevelSiblings",
                 {"A/A1/A11", "A/A1/A12", "A/A1/A13", "A/A2", "B"},
                 {"", "A", "A/A1", "A/A1/A11", "A/A1/A12", "A/A1/A13", "A/A2", "B"}},
        TreeCase{"FourthLevel",
                 {"A/A1/A11/X", "A/A1/A11/Y", "A/A1/A12", "A/A1/A13"},
                 {"", "A", "A/A1", "A/A1/A11", "A/A1/A11/X", "A/A1/A11/Y", "A/A1/A12", "A/A1/A13"}},
        TreeCase{"SiblingAfterADeeperChain", {"A/F/X/X1", "A/F/Y"}, {"", "A", "A/F", "A/F/X", "A/F/X/X1", "A/F/Y"}},
        TreeCase{"ThreeSiblingsBelowASingleFolder",
                 {"A/F/X", "A/F/Y", "A/F/Z"},
                 {"", "A", "A/F", "A/F/X", "A/F/Y", "A/F/Z"}},
        TreeCase{"HiddenAndNonAsciiFolders", {"Ünïcode", ".cache"}, {"", ".cache", "Ünïcode"}},
        TreeCase{"LetterCaseMakesTwoFolders", {"docs", "Docs"}, {"", "Docs", "docs"}}),
    [](const ::testing::TestParamInfo<TreeCase>& row) { return row.param.name; });

TEST(CollectFolderTree, LinksToFoldersAreNotFollowed) {
    QTemporaryDir tmp;
    const QString source = tmp.filePath("R");
    testfiles::makeFolders(source, {"A/B", "C"});
    ASSERT_TRUE(QFile::link(source, source + "/A/B/up"));     // back to the top: a loop if followed
    ASSERT_TRUE(QFile::link(source + "/C", source + "/A/c")); // sideways
    EXPECT_EQ(collected(source), patterns(source, {"", "A", "A/B", "C"}));
}

// The separator is appended in every case: a source given as "/" starts with "//*.*" and "//home/*.*".
TEST(CollectFolderTree, SeparatorIsAlwaysAppended) {
    QTemporaryDir tmp;
    const QString source = tmp.filePath("R");
    testfiles::makeFolders(source, {"A"});
    EXPECT_EQ(collected(source + "/"), QStringList({source + "//*.*", source + "//A/*.*"}));
}

TEST(CollectFolderTree, MissingSourceIsPathNotFound) {
    QTemporaryDir tmp;
    CGZipFiles set;
    try {
        CollectFolderTree(set, tmp.filePath("gone"));
        FAIL() << "no error";
    } catch (const AppError& e) {
        EXPECT_EQ(e.number(), 76);
        EXPECT_EQ(e.description(), "Path not found");
    }
}

} // namespace
