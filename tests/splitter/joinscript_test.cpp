// SPDX-License-Identifier: MIT
// The join scripts, byte for byte: the batch file with CR LF lines, its quoting of names the command
// interpreter would act on, and the shell script.
#include "splitter/joinscript.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "support/testfiles.h"

using namespace split;

namespace {

/// The 200-part batch file, written out independently of the writer: one joining line naming rep.0 to
/// rep.199, then (with the delete option) 201 delete lines.
QByteArray twoHundredParts(bool withDelete) {
    QStringList parts;
    for (int i = 0; i < 200; ++i)
        parts << QStringLiteral("rep.%1").arg(i);
    QByteArray text = "copy /b " + parts.join(QStringLiteral(" + ")).toLatin1() + " big.iso\r\n";
    if (withDelete) {
        for (const QString& part : parts)
            text += "del " + part.toLatin1() + "\r\n";
        text += "del big.iso.bat\r\n";
    }
    return text;
}

} // namespace

struct BatchCase {
    const char* name;
    const char* partname;
    qint64 partcount;
    const char* sourcename;
    bool withDelete;
    QByteArray expected;
};

class SplitBatchText : public ::testing::TestWithParam<BatchCase> {};

TEST_P(SplitBatchText, ByteForByte) {
    const BatchCase& c = GetParam();
    const QString partname = QString::fromUtf8(c.partname);
    const QString sourcename = QString::fromUtf8(c.sourcename);
    QByteArray text = batchJoinLine(partname, c.partcount, sourcename);
    if (c.withDelete)
        text += batchDeleteLines(partname, c.partcount, sourcename);
    EXPECT_EQ(text, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitBatchText,
    ::testing::Values(
        BatchCase{"two_parts", "rep", 2, "report.doc", false, "copy /b rep.0 + rep.1 report.doc\r\n"},
        BatchCase{"two_parts_with_delete", "rep", 2, "report.doc", true,
                  "copy /b rep.0 + rep.1 report.doc\r\ndel rep.0\r\ndel rep.1\r\ndel report.doc.bat\r\n"},
        BatchCase{"three_parts", "rep", 3, "report.doc", false, "copy /b rep.0 + rep.1 + rep.2 report.doc\r\n"},
        BatchCase{"three_parts_with_delete", "rep", 3, "report.doc", true,
                  "copy /b rep.0 + rep.1 + rep.2 report.doc\r\n"
                  "del rep.0\r\ndel rep.1\r\ndel rep.2\r\ndel report.doc.bat\r\n"},
        BatchCase{"two_hundred_parts", "rep", 200, "big.iso", false, twoHundredParts(false)},
        BatchCase{"two_hundred_parts_with_delete", "rep", 200, "big.iso", true, twoHundredParts(true)},
        BatchCase{"empty_part_name", "", 2, "annual_report.doc", false, "copy /b .0 + .1 annual_report.doc\r\n"},
        BatchCase{"command_characters_quoted", "a&b", 2, "100%_(final).doc", true,
                  "copy /b \"a&b.0\" + \"a&b.1\" \"100%%_(final).doc\"\r\n"
                  "del \"a&b.0\"\r\ndel \"a&b.1\"\r\ndel \"100%%_(final).doc.bat\"\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SplitBatchName, QuotesOnlyWhatTheInterpreterWouldActOn) {
    for (const char* special : {"a&b", "a|b", "a<b", "a>b", "a^b", "a%b", "a(b", "a)b", "a!b"}) {
        const QString quoted = batchName(QString::fromLatin1(special));
        EXPECT_TRUE(quoted.startsWith(QLatin1Char('"')) && quoted.endsWith(QLatin1Char('"'))) << special;
    }
    EXPECT_EQ(batchName(QStringLiteral("%PATH%")), QStringLiteral("\"%%PATH%%\""));
    EXPECT_EQ(batchName(QStringLiteral("plain-name_1.0")), QStringLiteral("plain-name_1.0"));
}

TEST(SplitShellText, ThreePartsWithDelete) {
    const QByteArray text = shellJoinText(QStringLiteral("rep"), 3, QStringLiteral("report.doc")) +
                            shellDeleteLines(QStringLiteral("rep"), 3, QStringLiteral("report.doc"));
    EXPECT_EQ(text, QByteArray("#!/bin/sh\n"
                               "set -e\n"
                               "cd -- \"$(dirname -- \"$0\")\"\n"
                               "cat -- 'rep.0' 'rep.1' 'rep.2' > 'report.doc'\n"
                               "rm -- 'rep.0'\n"
                               "rm -- 'rep.1'\n"
                               "rm -- 'rep.2'\n"
                               "rm -- 'report.doc.sh'\n"));
}

TEST(SplitShellText, NamesAlwaysQuoted) {
    EXPECT_EQ(shellName(QStringLiteral("it's")), QStringLiteral("'it'\\''s'"));
    EXPECT_EQ(shellName(QStringLiteral("$(rm -rf x)")), QStringLiteral("'$(rm -rf x)'"));
    EXPECT_EQ(shellName(QString()), QStringLiteral("''"));
}

TEST(SplitJoinScriptFiles, WrittenThenAppended) {
    QTemporaryDir tmp;
    // An earlier, longer batch file of the same name is replaced, not overwritten in place.
    testfiles::write(tmp.filePath("report.doc.bat"), QByteArray(500, 'x'));
    ASSERT_TRUE(writeJoinScripts(tmp.path(), QStringLiteral("rep"), 3, QStringLiteral("report.doc")));
    EXPECT_EQ(testfiles::read(tmp.filePath("report.doc.bat")),
              QByteArray("copy /b rep.0 + rep.1 + rep.2 report.doc\r\n"));
    EXPECT_EQ(testfiles::read(tmp.filePath("report.doc.sh")),
              shellJoinText(QStringLiteral("rep"), 3, QStringLiteral("report.doc")));
    EXPECT_TRUE(QFileInfo(tmp.filePath("report.doc.sh")).permissions().testFlag(QFile::ExeOwner));

    ASSERT_TRUE(appendbatch(tmp.path(), QStringLiteral("rep"), 3, QStringLiteral("report.doc")));
    EXPECT_EQ(testfiles::read(tmp.filePath("report.doc.bat")),
              QByteArray("copy /b rep.0 + rep.1 + rep.2 report.doc\r\n"
                         "del rep.0\r\ndel rep.1\r\ndel rep.2\r\ndel report.doc.bat\r\n"));
    EXPECT_TRUE(testfiles::read(tmp.filePath("report.doc.sh"))
                    .endsWith("'report.doc'\nrm -- 'rep.0'\nrm -- 'rep.1'\nrm -- 'rep.2'\nrm -- 'report.doc.sh'\n"));
}

TEST(SplitJoinScriptFiles, UnwritableFolderFails) {
    QTemporaryDir tmp;
    testfiles::write(tmp.filePath("plain"));
    EXPECT_FALSE(writeJoinScripts(tmp.filePath("plain"), QStringLiteral("rep"), 2, QStringLiteral("s")));
    EXPECT_FALSE(appendbatch(tmp.filePath("plain"), QStringLiteral("rep"), 2, QStringLiteral("s")));
}
