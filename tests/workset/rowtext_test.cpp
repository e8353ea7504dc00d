// SPDX-License-Identifier: MIT
#include "workset/rowtext.h"

#include <gtest/gtest.h>

namespace {

using rowtext::IconKind;

// Unit tests for the row-text helpers: file sizes in whole thousands of bytes, dates in a locale's
// short form, and the image-list key for a row's icon. Each helper is called directly with fixed
// inputs, so no form or file is involved.
TEST(RowText, SizeIsThousandsOfBytesRoundedDown) {
    EXPECT_EQ(rowtext::sizeKb(0), "0");
    EXPECT_EQ(rowtext::sizeKb(999), "0");
    EXPECT_EQ(rowtext::sizeKb(1000), "1");
    EXPECT_EQ(rowtext::sizeKb(1999), "1");
    // Five billion does not fit a 32-bit int, so the size must be taken as 64-bit; 5,000,000,000 /
    // 1000 gives "5000000".
    EXPECT_EQ(rowtext::sizeKb(5'000'000'000LL), "5000000");
}

TEST(RowText, GeneralDateDropsTheTimeOnlyAtMidnight) {
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QDate day(2026, 3, 7);
    // At midnight only the date is shown, so the result equals the date alone in short format.
    EXPECT_EQ(rowtext::generalDate(QDateTime(day, QTime(0, 0)), us), us.toString(day, QLocale::ShortFormat));
    const QDateTime afternoon(day, QTime(14, 5, 9));
    EXPECT_EQ(rowtext::generalDate(afternoon, us), us.toString(afternoon, QLocale::ShortFormat));
    // At 14:05:09 the time is kept, so the text must differ from the date alone.
    EXPECT_NE(rowtext::generalDate(afternoon, us), us.toString(day, QLocale::ShortFormat));
}

struct KeyCase {
    const char* name;
    const char* path;
    IconKind kind;
    const char* key;
    // Lets gtest print a failing case by its name instead of its raw bytes.
    friend void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }
};

class IconKey : public ::testing::TestWithParam<KeyCase> {};

// ByType gives "ID" plus the upper-cased text after the last dot of the file name, so "a.tar.gz"
// gives "IDGZ". A dot only in a folder name gives plain "ID", and Own keys by the path unchanged.
TEST_P(IconKey, FollowsThePathOrTheUpperCaseExtension) {
    EXPECT_EQ(rowtext::iconKey(GetParam().path, GetParam().kind), GetParam().key);
}

INSTANTIATE_TEST_SUITE_P(Cases, IconKey,
                         ::testing::Values(KeyCase{"TypeLowerCase", "/w/notes.txt", IconKind::ByType, "IDTXT"},
                                           KeyCase{"TypeUpperCase", "/w/B.TXT", IconKind::ByType, "IDTXT"},
                                           KeyCase{"NoExtension", "/w/Makefile", IconKind::ByType, "ID"},
                                           KeyCase{"DotInFolderOnly", "/w/v1.2/README", IconKind::ByType, "ID"},
                                           KeyCase{"LastDotCounts", "/w/a.tar.gz", IconKind::ByType, "IDGZ"},
                                           KeyCase{"OwnKeepsPathAsGiven", "/w/Tool.EXE", IconKind::Own, "/w/Tool.EXE"}),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
