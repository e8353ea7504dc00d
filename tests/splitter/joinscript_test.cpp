// SPDX-License-Identifier: MIT
// The join scripts, byte for byte: the batch file with CR LF lines, its quoting of names the command
// interpreter would act on, the variant that deletes the parts only after a good join, and the shell script.
#include "splitter/joinscript.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "support/testfiles.h"

using namespace split;

namespace {

// Builds the names prefix.0 up to prefix.(count-1) without the code under test, so the expected
// lines for many parts are written out separately. For "rep" and 3 it gives rep.0, rep.1, rep.2,
// and for a count of 0 it gives an empty list.
QStringList partNames(const char* prefix, int count) {
    QStringList parts;
    for (int i = 0; i < count; ++i)
        parts << QStringLiteral("%1.%2").arg(QLatin1String(prefix)).arg(i);
    return parts;
}

} // namespace

// --- the joining line, as the batch file has it without the delete option ---

struct BatchCase {
    // The lambda at the end of INSTANTIATE_TEST_SUITE_P turns this field into the gtest case name,
    // so it may hold only letters, digits and underscores, and it must differ from row to row.
    const char* name;
    const char* partname;
    qint64 partcount;
    const char* sourcename;
    // Expected output as raw bytes, with the CR LF line end included, so a change in spacing,
    // quoting or line end fails the comparison.
    QByteArray expected;
};

class SplitBatchText : public ::testing::TestWithParam<BatchCase> {};

// Takes the part prefix and the source name from UTF-8, so a row's byte text is what the writer
// receives as a QString.
TEST_P(SplitBatchText, ByteForByte) {
    const BatchCase& c = GetParam();
    EXPECT_EQ(batchJoinLine(QString::fromUtf8(c.partname), c.partcount, QString::fromUtf8(c.sourcename)), c.expected);
}

// An empty prefix is not refused: the parts become .0 and .1. Once a name needs quotes, every name
// on the line is quoted, and a "%" in a quoted name is doubled, so "100%_(final).doc" becomes
// "100%%_(final).doc".
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitBatchText,
    ::testing::Values(
        BatchCase{"two_parts", "rep", 2, "report.doc", "copy /b rep.0 + rep.1 report.doc\r\n"},
        BatchCase{"three_parts", "rep", 3, "report.doc", "copy /b rep.0 + rep.1 + rep.2 report.doc\r\n"},
        // One joining line naming rep.0 to rep.199, written out independently of the writer.
        BatchCase{"two_hundred_parts", "rep", 200, "big.iso",
                  "copy /b " + partNames("rep", 200).join(QStringLiteral(" + ")).toLatin1() + " big.iso\r\n"},
        BatchCase{"empty_part_name", "", 2, "annual_report.doc", "copy /b .0 + .1 annual_report.doc\r\n"},
        BatchCase{"command_characters_quoted", "a&b", 2, "100%_(final).doc",
                  "copy /b \"a&b.0\" + \"a&b.1\" \"100%%_(final).doc\"\r\n"},
        // Where !variables! are expanded, "!" would eat part of the name: expansion is switched off first.
        BatchCase{"exclamation_mark", "wow!", 2, "wow!.mp3",
                  "@setlocal DisableDelayedExpansion\r\ncopy /b \"wow!.0\" + \"wow!.1\" \"wow!.mp3\"\r\n"}),
    [](const auto& row) { return std::string(row.param.name); });

// --- which names the batch file writes bare, quoted, or not at all ---

struct QuotingCase {
    const char* name;
    // This is a QString, so a row can hold text that UTF-8 cannot carry, such as the lone
    // surrogate 0xd800 in the last row.
    QString text;
    BatchQuoting quoting;
    const char* written; ///< batchName for names it can write
};

class SplitBatchQuoting : public ::testing::TestWithParam<QuotingCase> {};

// Checks three functions against each other. batchQuoting sorts a name into a class, batchName
// writes it, and unsafeBatchName returns a value exactly when the class is Unsafe. batchName is
// only compared for names the batch file can hold.
TEST_P(SplitBatchQuoting, BareQuotedOrRefused) {
    const QuotingCase& c = GetParam();
    EXPECT_EQ(batchQuoting(c.text), c.quoting);
    if (c.quoting != BatchQuoting::Unsafe) {
        EXPECT_EQ(batchName(c.text), QString::fromUtf8(c.written));
    }
    // Only the presence of a value is checked, with "rep" as the part prefix, so the tested text
    // alone decides whether unsafeBatchName reports.
    EXPECT_EQ(unsafeBatchName(QStringLiteral("rep"), c.text).has_value(), c.quoting == BatchQuoting::Unsafe);
}

// In these rows, Bare is kept for ASCII letters, digits, "-", "_" and ".". Quotes are needed for &
// % , ; = ^ ( ) and letters outside ASCII, and "%" is doubled within them. Unsafe covers a quote,
// control characters, | > : * ? and broken UTF-16.
INSTANTIATE_TEST_SUITE_P(
    Names, SplitBatchQuoting,
    ::testing::Values(
        QuotingCase{"plain", QStringLiteral("plain-name_1.0"), BatchQuoting::Bare, "plain-name_1.0"},
        QuotingCase{"ampersand", QStringLiteral("a&b"), BatchQuoting::Quoted, "\"a&b\""},
        QuotingCase{"percent", QStringLiteral("%PATH%"), BatchQuoting::Quoted, "\"%%PATH%%\""},
        // cmd splits arguments at , ; = and blanks: written bare, del would act on two names.
        QuotingCase{"comma", QStringLiteral("a,b"), BatchQuoting::Quoted, "\"a,b\""},
        QuotingCase{"semicolon", QStringLiteral("a;b"), BatchQuoting::Quoted, "\"a;b\""},
        QuotingCase{"equals", QStringLiteral("a=b"), BatchQuoting::Quoted, "\"a=b\""},
        QuotingCase{"caret_and_brackets", QStringLiteral("a^(b)"), BatchQuoting::Quoted, "\"a^(b)\""},
        QuotingCase{"non_ascii_letters", QStringLiteral("Übersicht"), BatchQuoting::Quoted, "\"Übersicht\""},
        QuotingCase{"quote_and_commands", QStringLiteral("x\"&calc&\".doc"), BatchQuoting::Unsafe, ""},
        QuotingCase{"tab", QStringLiteral("a\tb"), BatchQuoting::Unsafe, ""},
        QuotingCase{"line_break", QStringLiteral("a\r\ndel x"), BatchQuoting::Unsafe, ""},
        QuotingCase{"delete_character", QStringLiteral("a\x7f"), BatchQuoting::Unsafe, ""},
        QuotingCase{"pipe", QStringLiteral("a|b"), BatchQuoting::Unsafe, ""},
        QuotingCase{"redirection", QStringLiteral("a>b"), BatchQuoting::Unsafe, ""},
        QuotingCase{"colon", QStringLiteral("a:b"), BatchQuoting::Unsafe, ""},
        QuotingCase{"wildcard", QStringLiteral("a*b?"), BatchQuoting::Unsafe, ""},
        QuotingCase{"broken_encoding", QString(QChar(0xd800)) + QStringLiteral("x"), BatchQuoting::Unsafe, ""}),
    [](const auto& row) { return std::string(row.param.name); });

// --- the variant that deletes the parts ---

TEST(SplitBatchGuarded, DeletesOnlyAfterEveryPartAndTheCopySucceeded) {
    // The brace list is the part prefix, the source name and the byte count of each part in order.
    // Here there are three parts, and the last one is shorter.
    const QByteArray text =
        batchGuardedText({QStringLiteral("rep"), QStringLiteral("report.doc"), {1413120, 1413120, 174080}});
    // Every part's size is checked before the copy, and "|| goto failed" keeps a failed copy from
    // reaching the deletes. The deletes cover the parts, then the checksum file, then the batch
    // file itself. The batch file deletes itself on the same line as "exit /b 0", so that line is
    // already read when the file is removed.
    EXPECT_EQ(text, QByteArray("@echo off\r\n"
                               "setlocal DisableDelayedExpansion\r\n"
                               "rem The parts are deleted only when each one is there with its full size and the "
                               "join succeeded.\r\n"
                               "for %%F in (rep.0) do if not \"%%~zF\"==\"1413120\" goto failed\r\n"
                               "for %%F in (rep.1) do if not \"%%~zF\"==\"1413120\" goto failed\r\n"
                               "for %%F in (rep.2) do if not \"%%~zF\"==\"174080\" goto failed\r\n"
                               "copy /b rep.0 + rep.1 + rep.2 report.doc || goto failed\r\n"
                               "del rep.0\r\n"
                               "del rep.1\r\n"
                               "del rep.2\r\n"
                               "del rep.sha256\r\n"
                               "del report.doc.bat & exit /b 0\r\n"
                               ":failed\r\n"
                               "echo A part is missing or incomplete, or the join failed: no part was deleted.\r\n"
                               "pause\r\n"
                               "exit /b 1\r\n"));
}

TEST(SplitBatchGuarded, QuotedNamesInEveryCommand) {
    // A part prefix with "&" and a source name with "%" make every command line quote its name.
    // The second part is 7 bytes, so the sizes need not be equal.
    const QByteArray text = batchGuardedText({QStringLiteral("a&b"), QStringLiteral("100%.doc"), {500, 7}});
    EXPECT_TRUE(text.contains("for %%F in (\"a&b.0\") do if not \"%%~zF\"==\"500\" goto failed\r\n"));
    EXPECT_TRUE(text.contains("copy /b \"a&b.0\" + \"a&b.1\" \"100%%.doc\" || goto failed\r\n"));
    // The "%" is doubled in the name of the batch file too, because that name is built from the
    // source name.
    EXPECT_TRUE(text.contains("del \"a&b.sha256\"\r\ndel \"100%%.doc.bat\" & exit /b 0\r\n"));
    // Every line that names a file quotes it: no bare "&" is left for the interpreter to act on.
    for (const QByteArray& line : text.split('\n'))
        EXPECT_FALSE(line.contains(" a&b") || line.contains("(a&b")) << line.toStdString();
}

// 200 parts of 1024 bytes each check that the guarded text grows by one line per part and still
// joins everything in one copy command.
TEST(SplitBatchGuarded, TwoHundredParts) {
    const QByteArray text =
        batchGuardedText({QStringLiteral("rep"), QStringLiteral("big.iso"), std::vector<qint64>(200, 1024)});
    // Splits the text at CR LF and drops the empty piece after the last line break, so each entry
    // is one batch line.
    const QStringList lines = QString::fromLatin1(text).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // Counts the size-check lines. Each part gets exactly one, with its name written bare because
    // "rep.N" needs no quoting.
    EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^for %%F in \\(rep\\.\\d+\\) do"))).size(), 200);
    EXPECT_TRUE(lines.contains(QStringLiteral("copy /b ") + partNames("rep", 200).join(QStringLiteral(" + ")) +
                               QStringLiteral(" big.iso || goto failed")));
    // 200 parts, the checksum file, the batch file itself.
    EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^del "))).size(), 202);
}

// --- the shell script ---

TEST(SplitShellText, ChecksEachPartThenJoinsUnderATemporaryName) {
    // Uses the same three-part layout as the guarded batch test, so the sizes in the "present"
    // lines can be read against it.
    const QString text = QString::fromLocal8Bit(
        shellJoinText({QStringLiteral("rep"), QStringLiteral("report.doc"), {1413120, 1413120, 174080}}));
    // The shebang lets the script run directly once it has the executable bit, as the join test in
    // partwriter_test.cpp does.
    EXPECT_TRUE(text.startsWith(QStringLiteral("#!/bin/sh\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\nsums='rep.sha256'\n")));
    // Each part's presence and size is checked first. When sha256sum -c rejects the checksum file,
    // "matches" is called for each part, with a number counting from 1, before the script exits
    // with 1. The join writes to a hidden temporary name that the EXIT trap removes. set -C makes
    // the redirection fail if a file appears at that name after the rm. The final name is only
    // reached by the mv after cat has finished.
    EXPECT_TRUE(text.endsWith(QStringLiteral("present 'rep.0' 1413120\n"
                                             "present 'rep.1' 1413120\n"
                                             "present 'rep.2' 174080\n"
                                             "if [ -n \"$verify\" ] && ! sha256sum -c --status -- \"$sums\" "
                                             ">/dev/null 2>&1; then\n"
                                             "    matches 'rep.0' 1\n"
                                             "    matches 'rep.1' 2\n"
                                             "    matches 'rep.2' 3\n"
                                             "    printf \"'%s' does not match the parts. Nothing was joined or "
                                             "deleted.\\n\" \"$sums\" >&2\n"
                                             "    exit 1\n"
                                             "fi\n"
                                             "tmp='.report.doc.joining'\n"
                                             "trap 'rm -f -- \"$tmp\"' EXIT\n"
                                             "rm -f -- \"$tmp\"\n"
                                             "set -C\n"
                                             "cat -- 'rep.0' 'rep.1' 'rep.2' > \"$tmp\"\n"
                                             "set +C\n"
                                             "mv -f -- \"$tmp\" 'report.doc'\n")))
        << text.toStdString();
}

TEST(SplitShellText, DeleteLines) {
    // The parts and the script are removed with plain rm, while the checksum file gets rm -f, so a
    // missing checksum file does not stop the line. The script removes itself last.
    EXPECT_EQ(shellDeleteLines(QStringLiteral("rep"), 3, QStringLiteral("report.doc")),
              QByteArray("rm -- 'rep.0'\n"
                         "rm -- 'rep.1'\n"
                         "rm -- 'rep.2'\n"
                         "rm -f -- 'rep.sha256'\n"
                         "rm -- 'report.doc.sh'\n"));
}

TEST(SplitShellText, NamesAlwaysQuoted) {
    // A single quote inside a name closes the quoting, adds an escaped quote and opens the quoting
    // again.
    EXPECT_EQ(shellName(QStringLiteral("it's")), QStringLiteral("'it'\\''s'"));
    // Inside single quotes the shell expands nothing, so "$(...)" stays literal text.
    EXPECT_EQ(shellName(QStringLiteral("$(rm -rf x)")), QStringLiteral("'$(rm -rf x)'"));
    // An empty name still gives '', so it remains one argument and does not vanish from the
    // command line.
    EXPECT_EQ(shellName(QString()), QStringLiteral("''"));
}

// --- the files ---

TEST(SplitJoinScriptFiles, WrittenThenRewrittenWithTheDeleteOption) {
    QTemporaryDir tmp;
    const ScriptParts parts{QStringLiteral("rep"), QStringLiteral("report.doc"), {100, 100, 50}};
    // An earlier, longer batch file of the same name is replaced, not overwritten in place.
    testfiles::write(tmp.filePath("report.doc.bat"), QByteArray(500, 'x'));
    // A single call writes both scripts into the folder. Without the delete option, the batch file
    // holds only the joining line.
    const ScriptsWritten written = writeJoinScripts(tmp.path(), parts);
    EXPECT_TRUE(written.written);
    EXPECT_TRUE(written.batchWritten);
    EXPECT_TRUE(written.executable);
    // The earlier file was 500 bytes and the new text is far shorter, so an exact match shows that
    // no old bytes remain after the new text.
    EXPECT_EQ(testfiles::read(tmp.filePath("report.doc.bat")),
              QByteArray("copy /b rep.0 + rep.1 + rep.2 report.doc\r\n"));
    EXPECT_EQ(testfiles::read(tmp.filePath("report.doc.sh")), shellJoinText(parts));
    EXPECT_TRUE(QFileInfo(tmp.filePath("report.doc.sh")).permissions().testFlag(QFile::ExeOwner));

    // appendbatch switches both scripts to the variant that deletes. The batch file is replaced
    // whole by the guarded text, and the delete lines are added after the unchanged shell join
    // text.
    ASSERT_TRUE(appendbatch(tmp.path(), parts));
    EXPECT_EQ(testfiles::read(tmp.filePath("report.doc.bat")), batchGuardedText(parts));
    EXPECT_EQ(testfiles::read(tmp.filePath("report.doc.sh")),
              shellJoinText(parts) + shellDeleteLines(QStringLiteral("rep"), 3, QStringLiteral("report.doc")));
}

TEST(SplitJoinScriptFiles, UnwritableFolderFails) {
    QTemporaryDir tmp;
    // Makes "plain" a regular file, so the folder path given below names a file and neither script
    // can be created under it.
    testfiles::write(tmp.filePath("plain"));
    const ScriptParts parts{QStringLiteral("rep"), QStringLiteral("s"), {100, 50}};
    // Both entry points report failure, one through the written flag and one through its boolean
    // result.
    EXPECT_FALSE(writeJoinScripts(tmp.filePath("plain"), parts).written);
    EXPECT_FALSE(appendbatch(tmp.filePath("plain"), parts));
}
