// SPDX-License-Identifier: MIT
// The zip file set: its names, its placeholder, the vector it hands the library, and what its switches do.
#include "base/apperror.h"
#include "support/peers.h"
#include "support/testfiles.h"
#include "zip/cgzipfiles.h"

#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace {

struct SetCase {
    const char* name;
    std::function<void(CGZipFiles&)> act;
    int32_t count;
    QStringList vector; ///< the whole name vector, trailing empty slot included
};

class CGZipFilesNames : public ::testing::TestWithParam<SetCase> {};

// Each row starts from a new set, so no names leak between rows. In every row the expected count
// equals the vector length minus two: "querty" plus three names plus the empty slot is five slots
// and a count of 3, and the lone empty slot left after removing the placeholder gives -1.
TEST_P(CGZipFilesNames, CountAndNameVector) {
    CGZipFiles set;
    GetParam().act(set);
    EXPECT_EQ(set.ZipFileCount(), GetParam().count);
    // The vector is compared whole, so the placeholder at the front and the empty slot at the end
    // are checked along with the names.
    const std::vector<QString> vector = set.nameVector();
    EXPECT_EQ(QStringList(vector.begin(), vector.end()), GetParam().vector);
}

// Three distinct patterns. One row adds them as c, a, b, so its expected vector shows that the set
// keeps insertion order rather than sorting.
const QString a = QStringLiteral("/r/A/*.*");
const QString b = QStringLiteral("/r/B/*.*");
const QString c = QStringLiteral("/r/C/*.*");

INSTANTIATE_TEST_SUITE_P(
    Cases, CGZipFilesNames,
    ::testing::Values(
        SetCase{"NewSetHoldsThePlaceholderOnly", [](CGZipFiles&) {}, 0, {"querty", ""}},
        SetCase{"NamesKeepTheirOrder",
                [](CGZipFiles& s) {
                    s.AddFile(c);
                    s.AddFile(a);
                    s.AddFile(b);
                },
                3,
                {"querty", c, a, b, ""}},
        SetCase{"SameNameTwiceIsOneEntry",
                [](CGZipFiles& s) {
                    // The second add of the identical string leaves the count at 1 and no second
                    // slot.
                    s.AddFile(a);
                    s.AddFile(a);
                },
                1,
                {"querty", a, ""}},
        // On this file system "Docs" and "docs" are two folders; one pattern must not swallow the other.
        SetCase{"OtherLetterCaseIsAnotherName",
                [](CGZipFiles& s) {
                    // Names differ only in letter case and both stay, so the comparison of names
                    // is case-sensitive.
                    s.AddFile("/r/Docs/*.*");
                    s.AddFile("/r/docs/*.*");
                },
                2,
                {"querty", "/r/Docs/*.*", "/r/docs/*.*", ""}},
        SetCase{"PlaceholderAddedAgainChangesNothing", [](CGZipFiles& s) { s.AddFile("querty"); }, 0, {"querty", ""}},
        SetCase{"RemovingThePlaceholderOfAnEmptySet", [](CGZipFiles& s) { s.RemoveFile("querty"); }, -1, {""}},
        SetCase{"RemovingThePlaceholderPutsTheFirstNameFirst",
                [](CGZipFiles& s) {
                    // With the placeholder removed the first real name moves to slot 0. The count
                    // is then 1 although two names remain, which matches the vector length minus
                    // two.
                    s.AddFile(a);
                    s.AddFile(b);
                    s.RemoveFile("querty");
                },
                1,
                {a, b, ""}},
        SetCase{"RemovingAName",
                [](CGZipFiles& s) {
                    // Removing a name and adding it again puts it at the end, after b, rather than
                    // back in its old place.
                    s.AddFile(a);
                    s.AddFile(b);
                    s.RemoveFile(a);
                    s.AddFile(a);
                },
                2,
                {"querty", b, a, ""}}),
    [](const ::testing::TestParamInfo<SetCase>& row) { return row.param.name; });

// A new set names entries from "/", has no archive name, and has every switch off. The switch
// table below builds on these defaults.
TEST(CGZipFiles, NewSetDefaults) {
    const CGZipFiles set;
    EXPECT_EQ(set.RootDirectory(), "/");
    EXPECT_TRUE(set.ZipFileName().isEmpty());
    EXPECT_FALSE(set.RecurseFolders());
    EXPECT_FALSE(set.Encrypted());
    EXPECT_FALSE(set.IncludeSystemFiles());
    EXPECT_FALSE(set.UpdatingZip());
}

// One switch case: an action that sets switches and names on the second set, and the sorted entry
// names expected afterwards.
struct SwitchCase {
    const char* name;
    std::function<void(CGZipFiles&, const QString& dir)> set; ///< switches and names for the second archive
    QStringList expected; ///< what the archive holds then, sorted; "{dir}" stands for the folder's stored name
};

class CGZipFilesSwitches : public ::testing::TestWithParam<SwitchCase> {};

// The switches reach the engine: each changes what the archive holds. The folder holds old/o.txt and
// src/a.txt, src/sub/b.txt; the archive first holds old/o.txt (named from the folder as root).
TEST_P(CGZipFilesSwitches, ChangeWhatTheArchiveHolds) {
    // Every case gets a new temporary folder, so earlier archives cannot leak into a later case.
    QTemporaryDir tmp;
    const QString dir = tmp.path();
    testfiles::write(dir + "/old/o.txt", "o");
    testfiles::write(dir + "/src/a.txt", "a");
    testfiles::write(dir + "/src/sub/b.txt", "b");
    const QString archive = dir + "/out.zip";
    // The first archive is built under the folder as root and holds only old/o.txt. The second set
    // then writes the same file, so the updating cases can show whether old/o.txt survives.
    CGZipFiles first;
    first.setZipFileName(archive);
    first.setRootDirectory(dir);
    first.AddFile("old/*.*");
    ASSERT_EQ(first.MakeZipFile(), 0) << first.GetLastMessage().toStdString();

    CGZipFiles set;
    set.setZipFileName(archive);
    // The second set gets no root unless the case sets one, so by default it names entries from
    // "/".
    GetParam().set(set, dir);
    ASSERT_EQ(set.MakeZipFile(), 0) << set.GetLastMessage().toStdString();
    QStringList names = peers::unzipNames(archive);
    names.sort();
    QStringList expected = GetParam().expected;
    // Under the default root "/", stored names drop the leading slash. For a folder at /tmp/x,
    // "{dir}/src/a.txt" becomes "tmp/x/src/a.txt".
    expected.replaceInStrings("{dir}", dir.mid(1));
    EXPECT_EQ(names, expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, CGZipFilesSwitches,
                         ::testing::Values(SwitchCase{"RootDirectoryNamesEntriesFromIt",
                                                      [](CGZipFiles& s, const QString& dir) {
                                                          // "*.*" in src without recursion gives a.txt and a
                                                          // bare "sub/" entry, but not sub/b.txt.
                                                          s.setRootDirectory(dir + "/src");
                                                          s.AddFile("*.*");
                                                      },
                                                      {"a.txt", "sub/"}},
                                           SwitchCase{
                                               "DefaultRootNamesEntriesFromTheTop",
                                               [](CGZipFiles& s, const QString& dir) { s.AddFile(dir + "/src/*.txt"); },
                                               {"{dir}/src/a.txt"}},
                                           SwitchCase{"UpdatingKeepsTheEntriesAlreadyThere",
                                                      [](CGZipFiles& s, const QString& dir) {
                                                          // With updating on, old/o.txt from the first archive
                                                          // stays beside the new src/a.txt.
                                                          s.setRootDirectory(dir);
                                                          s.setUpdatingZip(true);
                                                          s.AddFile("src/a.txt");
                                                      },
                                                      {"old/o.txt", "src/a.txt"}},
                                           SwitchCase{"NotUpdatingReplacesTheArchive",
                                                      [](CGZipFiles& s, const QString& dir) {
                                                          // With updating off, the archive is replaced and
                                                          // old/o.txt is gone.
                                                          s.setRootDirectory(dir);
                                                          s.setUpdatingZip(false);
                                                          s.AddFile("src/a.txt");
                                                      },
                                                      {"src/a.txt"}},
                                           SwitchCase{"RecurseFoldersBringsTheTreeBelow",
                                                      [](CGZipFiles& s, const QString& dir) {
                                                          // A folder name with recursion on brings in every
                                                          // file below it. The expected list holds files only,
                                                          // with no "src/" or "src/sub/" entries.
                                                          s.setRootDirectory(dir);
                                                          s.setRecurseFolders(true);
                                                          s.AddFile("src");
                                                      },
                                                      {"src/a.txt", "src/sub/b.txt"}}),
                         [](const ::testing::TestParamInfo<SwitchCase>& row) { return row.param.name; });

// Each set keeps the messages of its own latest run; another set's run leaves them alone.
TEST(CGZipFiles, EachSetKeepsItsOwnLastMessage) {
    QTemporaryDir tmp;
    testfiles::write(tmp.filePath("src/a.txt"), "a");
    CGZipFiles good;
    good.setZipFileName(tmp.filePath("good.zip"));
    good.AddFile(tmp.filePath("src/*.*"));
    CGZipFiles bad;
    bad.setZipFileName(tmp.filePath("bad.zip"));
    bad.AddFile(tmp.filePath("missing/*.*"));
    // Before any run, a set's message is empty.
    EXPECT_TRUE(good.GetLastMessage().isEmpty());

    // The good set runs first and the bad set second, so a shared message store would show the bad
    // run's text in good's message.
    ASSERT_EQ(good.MakeZipFile(), 0);
    ASSERT_NE(bad.MakeZipFile(), 0);
    EXPECT_TRUE(good.GetLastMessage().contains("adding: ")) << good.GetLastMessage().toStdString();
    EXPECT_FALSE(good.GetLastMessage().contains("missing")) << good.GetLastMessage().toStdString();
    // A failing run names the folder it could not find in its own message, and it reports no
    // "adding: " line.
    EXPECT_TRUE(bad.GetLastMessage().contains(tmp.filePath("missing"))) << bad.GetLastMessage().toStdString();
    EXPECT_FALSE(bad.GetLastMessage().contains("adding: ")) << bad.GetLastMessage().toStdString();
}

// Removing a name that is not in the set throws AppError. The number, source and text are compared
// as they stand.
TEST(CGZipFiles, RemovingAnAbsentNameFailsAndChangesNothing) {
    CGZipFiles set;
    set.AddFile(a);
    try {
        set.RemoveFile(b);
        FAIL() << "no error";
    } catch (const AppError& e) {
        EXPECT_EQ(e.number(), -2147219502);
        EXPECT_EQ(e.source(), "CGZip::RemoveFile");
        EXPECT_EQ(e.description(), "File is not in Zip List");
    }
    // After the throw, the vector is exactly what it was before.
    const std::vector<QString> vector = set.nameVector();
    EXPECT_EQ(QStringList(vector.begin(), vector.end()), QStringList({"querty", a, ""}));
}

// A tree of a hundred folders and more must fit: the vector grows with the set.
TEST(CGZipFiles, NameVectorFitsEveryName) {
    CGZipFiles set;
    for (int i = 0; i < 150; ++i)
        set.AddFile(QStringLiteral("/r/%1/*.*").arg(i));
    const std::vector<QString> vector = set.nameVector();
    ASSERT_EQ(vector.size(), 152u);
    EXPECT_EQ(vector.front(), "querty");
    EXPECT_EQ(vector[1], "/r/0/*.*");
    EXPECT_EQ(vector[150], "/r/149/*.*");
    EXPECT_TRUE(vector.back().isEmpty());
}

} // namespace
