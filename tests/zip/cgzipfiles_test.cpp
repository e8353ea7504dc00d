// SPDX-License-Identifier: MIT
// The zip file set: its names, its placeholder, its switches and the vector it hands the library.
#include "base/apperror.h"
#include "zip/cgzipfiles.h"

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

TEST_P(CGZipFilesNames, CountAndNameVector) {
    CGZipFiles set;
    GetParam().act(set);
    EXPECT_EQ(set.ZipFileCount(), GetParam().count);
    const std::vector<QString> vector = set.nameVector();
    EXPECT_EQ(QStringList(vector.begin(), vector.end()), GetParam().vector);
}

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
                    s.AddFile(a);
                    s.AddFile(a);
                },
                1,
                {"querty", a, ""}},
        // On this file system "Docs" and "docs" are two folders; one pattern must not swallow the other.
        SetCase{"OtherLetterCaseIsAnotherName",
                [](CGZipFiles& s) {
                    s.AddFile("/r/Docs/*.*");
                    s.AddFile("/r/docs/*.*");
                },
                2,
                {"querty", "/r/Docs/*.*", "/r/docs/*.*", ""}},
        SetCase{"PlaceholderAddedAgainChangesNothing", [](CGZipFiles& s) { s.AddFile("querty"); }, 0, {"querty", ""}},
        SetCase{"RemovingThePlaceholderOfAnEmptySet", [](CGZipFiles& s) { s.RemoveFile("querty"); }, -1, {""}},
        SetCase{"RemovingThePlaceholderPutsTheFirstNameFirst",
                [](CGZipFiles& s) {
                    s.AddFile(a);
                    s.AddFile(b);
                    s.RemoveFile("querty");
                },
                1,
                {a, b, ""}},
        SetCase{"RemovingAName",
                [](CGZipFiles& s) {
                    s.AddFile(a);
                    s.AddFile(b);
                    s.RemoveFile(a);
                    s.AddFile(a);
                },
                2,
                {"querty", b, a, ""}}),
    [](const ::testing::TestParamInfo<SetCase>& info) { return info.param.name; });

TEST(CGZipFiles, NewSetDefaults) {
    const CGZipFiles set;
    EXPECT_EQ(set.RootDirectory(), "/");
    EXPECT_TRUE(set.ZipFileName().isEmpty());
    EXPECT_FALSE(set.RecurseFolders());
    EXPECT_FALSE(set.Encrypted());
    EXPECT_FALSE(set.IncludeSystemFiles());
    EXPECT_FALSE(set.UpdatingZip());
}

TEST(CGZipFiles, SwitchesAndTextsReadBackAsSet) {
    CGZipFiles set;
    set.setRecurseFolders(true);
    set.setEncrypted(true);
    set.setIncludeSystemFiles(true);
    set.setUpdatingZip(true);
    set.setRootDirectory("/home/ann/photos");
    set.setZipFileName("/home/ann/Backup");
    EXPECT_TRUE(set.RecurseFolders());
    EXPECT_TRUE(set.Encrypted());
    EXPECT_TRUE(set.IncludeSystemFiles());
    EXPECT_TRUE(set.UpdatingZip());
    EXPECT_EQ(set.RootDirectory(), "/home/ann/photos");
    EXPECT_EQ(set.ZipFileName(), "/home/ann/Backup");
    set.setRecurseFolders(false);
    set.setUpdatingZip(false);
    EXPECT_FALSE(set.RecurseFolders());
    EXPECT_FALSE(set.UpdatingZip());
}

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
