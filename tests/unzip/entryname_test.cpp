// SPDX-License-Identifier: MIT
// Where an entry's name puts it below the target folder, and which names are refused.
#include "unzip/entryname.h"

#include <gtest/gtest.h>

namespace {

// For a refused case, folders and file are not checked.
struct NameCase {
    const char* name;
    QStringList folders;
    QString file;
    bool refused;
};

TEST(EntryName, SplitsIntoFoldersAndFileOrRefuses) {
    // Single dots and empty segments vanish, and backslashes separate like "/". ".." refuses only
    // as a whole segment, so "..." and "..b" are ordinary names. A leading separator, a drive
    // colon, a control character or an empty name is refused.
    const NameCase cases[] = {
        {"a/b/c.txt", {"a", "b"}, "c.txt", false},
        {"c.txt", {}, "c.txt", false},
        {"a/", {"a"}, "", false},
        {"a/.", {"a"}, "", false},
        {"a/./b", {"a"}, "b", false},
        {"a//b", {"a"}, "b", false},
        {"win\\sub\\f.txt", {"win", "sub"}, "f.txt", false},
        {".", {}, "", false},
        {"./", {}, "", false},
        {"...", {}, "...", false},
        {"a/..b", {"a"}, "..b", false},
        {"..", {}, "", true},
        {"../x", {}, "", true},
        {"a/../b", {}, "", true},
        {"a\\..\\b", {}, "", true},
        {"/etc/passwd", {}, "", true},
        {"\\x", {}, "", true},
        {"C:x", {}, "", true},
        {"a\x01z", {}, "", true},
        {"", {}, "", true},
    };
    for (const NameCase& c : cases) {
        const unzip::EntryPath path = unzip::splitEntryName(QString::fromUtf8(c.name));
        // Any non-empty refusal text counts as refused.
        EXPECT_EQ(!path.refusal.isEmpty(), c.refused) << c.name;
        if (c.refused)
            continue;
        EXPECT_EQ(path.folders, c.folders) << c.name;
        EXPECT_EQ(path.file, c.file) << c.name;
    }
}

} // namespace
