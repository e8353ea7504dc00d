// SPDX-License-Identifier: MIT
// The names the zip dialog gives its archives.
#include "zip/zipnames.h"

#include <gtest/gtest.h>

namespace {

// One row: its label, the destination folder, the source path, and the archive name the dialog is
// expected to give.
struct NameCase {
    const char* name;
    QString destination;
    QString source;
    QString archive;
};

class DialogArchiveName : public ::testing::TestWithParam<NameCase> {};

// The destination and source go straight to dialogArchive, and the result must match the expected
// text exactly.
TEST_P(DialogArchiveName, DestinationSeparatorAndTheSourcesLastComponent) {
    EXPECT_EQ(zipnames::dialogArchive(GetParam().destination, GetParam().source), GetParam().archive);
}

// Each expected name is the destination, one '/', and the source's last component. Nothing is
// collapsed: a root destination gives "//Photos", and a root source leaves an empty last component
// after the slash.
INSTANTIATE_TEST_SUITE_P(Cases, DialogArchiveName,
                         ::testing::Values(NameCase{"Folders", "/media/Backup", "/data/Photos", "/media/Backup/Photos"},
                                           NameCase{"WorkFolder", "/media/Backup", "/home/ann/.local/share/ary",
                                                    "/media/Backup/ary"},
                                           // The file-system root takes the place of a drive root on either side.
                                           NameCase{"DestinationIsTheRoot", "/", "/data/Photos", "//Photos"},
                                           NameCase{"SourceIsTheRoot", "/media/Backup", "/", "/media/Backup/"}),
                         [](const ::testing::TestParamInfo<NameCase>& row) { return row.param.name; });

// The text after the last '/': empty when the path ends in one, and the whole string when there is
// none.
TEST(GetFilename, TextAfterTheLastSeparator) {
    EXPECT_EQ(zipnames::GetFilename("/data/Photos"), "Photos");
    EXPECT_EQ(zipnames::GetFilename("/"), "");
    EXPECT_EQ(zipnames::GetFilename("Photos"), "Photos");
}

} // namespace
