// SPDX-License-Identifier: MIT
// The split command's arithmetic and checks: the KB pattern, the number rules, the part-count rule, the plan
// with its byte ranges, and which message a request is refused with, in which order.
#include "splitter/splitplan.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "support/testfiles.h"

using namespace split;

namespace {

// Converts the UTF-8 C strings that the tables below store into QString, so each row can be
// written as plain literals.
QString name(const char* s) {
    return QString::fromUtf8(s);
}

// Message boxes join their lines with CR LF.
QString lines(std::initializer_list<QString> parts) {
    return QStringList(parts).join(QStringLiteral("\r\n"));
}

// Fixture that sets the default locale to English (United States) before each test. Texts built
// without an explicit locale then group thousands with commas and use a point for decimals, as in
// 1,380.000.
class SplitLocale : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
};

} // namespace

// --- KB pattern ---

struct KbCase {
    const char* name;
    // Bytes to express. The rows show the result as numerator / denominator / 1024 with three
    // decimals, so 1536 / 1 / 1024 gives 1.500.
    qint64 numerator;
    qint64 denominator;
    QLocale::Language language;
    const char* expected;
};

class SplitKbText : public ::testing::TestWithParam<KbCase> {};

// The rows pin the rounding to three decimals. 64 bytes is 0.0625 KB and shows as 0.063, so a half
// goes up here. 63 bytes is 0.0615 KB and shows as 0.062. 4294968296 bytes, which needs more than
// 32 bits, is 4194304.9765625 KB and shows as 4,194,304.977.
TEST_P(SplitKbText, FormatsWithTheLocaleSeparators) {
    const KbCase& c = GetParam();
    // German rows use the Germany territory and all others use the United States, so the same
    // 1413120 bytes reads 1.380,000 in German and 1,380.000 in English.
    const QLocale locale(c.language, c.language == QLocale::German ? QLocale::Germany : QLocale::UnitedStates);
    EXPECT_EQ(kbText(c.numerator, c.denominator, locale), name(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, SplitKbText,
                         ::testing::Values(KbCase{"zero", 0, 1, QLocale::English, "0.000"},
                                           KbCase{"one_byte", 1, 1, QLocale::English, "0.001"},
                                           KbCase{"one_and_a_half", 1536, 1, QLocale::English, "1.500"},
                                           KbCase{"part_1380", 1413120, 1, QLocale::English, "1,380.000"},
                                           KbCase{"half_thousandth_up", 64, 1, QLocale::English, "0.063"},
                                           KbCase{"just_below_half", 63, 1, QLocale::English, "0.062"},
                                           KbCase{"million_kb", 1024000000, 1, QLocale::English, "1,000,000.000"},
                                           KbCase{"over_4_gib", 4294968296, 1, QLocale::English, "4,194,304.977"},
                                           KbCase{"fraction_1001_by_2", 1001, 2, QLocale::English, "0.489"},
                                           KbCase{"german", 1413120, 1, QLocale::German, "1.380,000"},
                                           KbCase{"negative", -5120, 1, QLocale::English, "-5.000"}),
                         [](const auto& row) { return std::string(row.param.name); });

// --- number rules ---

struct NumberCase {
    const char* text;
    // Expected chkint result. In these rows only texts with a decimal point give false; an
    // exponent, grouping commas and letters still pass chkint and are left to wholeNumber.
    bool chkint;
    // Parsed value, or nullopt when wholeNumber refuses the text. It accepts an optional sign and
    // surrounding blanks, but not grouping, an exponent, letters, a lone sign or a value too long
    // for 64 bits.
    std::optional<qint64> value;
    const char* name;
};

class SplitNumberRules : public ::testing::TestWithParam<NumberCase> {};

// Both functions run on every row, so the table shows where they differ. 1e3, for example, passes
// chkint but wholeNumber refuses it.
TEST_P(SplitNumberRules, WholeNumberAndChkint) {
    const NumberCase& c = GetParam();
    EXPECT_EQ(chkint(name(c.text)), c.chkint);
    EXPECT_EQ(wholeNumber(name(c.text)), c.value);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitNumberRules,
    ::testing::Values(NumberCase{"1380", true, 1380, "plain"}, NumberCase{" +12 ", true, 12, "sign_and_blanks"},
                      NumberCase{"-5", true, -5, "negative"}, NumberCase{"", true, std::nullopt, "empty"},
                      NumberCase{"  ", true, std::nullopt, "blanks_only"},
                      NumberCase{"1.5", false, std::nullopt, "decimal"},
                      NumberCase{"1.", false, std::nullopt, "trailing_point"},
                      NumberCase{"1e3", true, std::nullopt, "exponent"},
                      NumberCase{"1,380", true, std::nullopt, "grouping"},
                      NumberCase{"12a", true, std::nullopt, "letter"}, NumberCase{"+", true, std::nullopt, "sign_only"},
                      NumberCase{"99999999999999999999", true, std::nullopt, "too_long"}),
    [](const auto& row) { return std::string(row.param.name); });

// partCount is a ceiling division: 10241 / 1024 is about 10.001, so 11 parts. A length of 0 gives
// 0 parts, and a negative part size gives 0 rather than a negative count. The last row, 5 GiB + 1
// byte in 2 GiB parts, is just over 2.5 and gives 3 in 64-bit arithmetic.
TEST(SplitPartCount, SmallestNumberOfPartsThatHoldsTheLength) {
    EXPECT_EQ(partCount(10240, 1024), 10);
    EXPECT_EQ(partCount(10241, 1024), 11);
    EXPECT_EQ(partCount(1, 1024), 1);
    EXPECT_EQ(partCount(0, 1024), 0);
    EXPECT_EQ(partCount(3000320, 1413120), 3);
    EXPECT_EQ(partCount(1000, -5120), 0);
    EXPECT_EQ(partCount(Q_INT64_C(5368709120) + 1, Q_INT64_C(2147483648)), 3);
}

// --- the plan ---

struct PlanCase {
    const char* name;
    Mode mode;
    qint64 filesize;
    const char* text; ///< `splsize` in by-size mode, `splnum` in by-number mode
    qint64 partcount; ///< accepted plans
    qint64 firstPart; ///< bytes of part 0
    qint64 lastPart;  ///< bytes of the last part
    QString refusal;  ///< refused plans: the message
};

// Parameterised on PlanCase with the US English default locale from SplitLocale, so the expected
// refusal texts use commas and points.
class SplitPlan : public SplitLocale, public ::testing::WithParamInterface<PlanCase> {};

// Runs checkRequest with the row's text and file length. For a refused row it compares only the
// message. For an accepted row it checks the count, the first and last part sizes, and that the
// ranges cover the file.
TEST_P(SplitPlan, CountsRangesOrRefusal) {
    const PlanCase& c = GetParam();
    SplitInputs in;
    in.mode = c.mode;
    (c.mode == Mode::BySize ? in.sizeText : in.numberText) = name(c.text);
    // Non-empty paths get past the source and destination checks, so only the arithmetic decides
    // these rows.
    in.sourcePath = QStringLiteral("source.bin");
    in.destinationPath = QStringLiteral("part");
    // The measurer ignores the path and returns the row's length, so no file is touched.
    const CheckResult r = checkRequest(in, [&](const QString&) { return std::optional<qint64>(c.filesize); });

    // An empty refusal marks an accepted row; partcount, firstPart and lastPart are read only
    // then.
    if (!c.refusal.isEmpty()) {
        ASSERT_TRUE(r.refusal.has_value());
        EXPECT_EQ(r.refusal->text, c.refusal);
        return;
    }
    // The streamed text is evaluated only when the assertion fails, which is when a refusal
    // exists, so the dereference always has a value.
    ASSERT_FALSE(r.refusal.has_value()) << r.refusal->text.toStdString();
    const Plan& plan = r.plan;
    ASSERT_EQ(plan.partcount, c.partcount);
    const std::vector<Range> ranges = plan.ranges();
    ASSERT_EQ(qint64(ranges.size()), c.partcount);
    EXPECT_EQ(ranges.front().size(), c.firstPart);
    EXPECT_EQ(ranges.back().size(), c.lastPart);
    // Every byte once, in order: each part starts after the one before and the last ends at the length.
    qint64 next = 1;
    for (const Range& range : ranges) {
        // Positions count from 1 and each range's last byte is inclusive. That is why the loop
        // ends expecting filesize + 1.
        EXPECT_EQ(range.first, next);
        EXPECT_GE(range.size(), 1);
        next = range.last + 1;
    }
    EXPECT_EQ(next, c.filesize + 1);
}

// More than 200 parts is refused. 204801 bytes at 1 KB needs 201 parts and is refused, while
// 204800 bytes gives 200 and is accepted. Asking for 300 parts of a 1000-byte file gets this
// message rather than the floor message, so the count check comes before the floor check.
const QString kTooMany = lines({text::kTooManyParts, text::kCannotBeDone});
// The floor is on bytes per part. 999 bytes into 10 is 99.9 and is refused, 150 into 2 is 75 and
// is refused, while 200 into 2 is exactly 100 and is accepted. A negative size or number also ends
// up with this message.
const QString kTooSmall = lines({text::kPartsTooSmall, text::kCannotBeDone});

// By size, the text is in KBytes. 1380 KB is 1413120 bytes, so 3000320 bytes gives two full parts
// and a last part of 3000320 − 2826240 = 174080 bytes. A file that fits in one part is refused
// with both sizes. The source is shown in whole KBytes (3000 bytes reads 2.000), and the size text
// keeps its blanks. By number, part ends round half to even: 1001 into 2 ends part 0 at 500.5 →
// 500, leaving 501 bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitPlan,
    ::testing::Values(PlanCase{"exact_multiple", Mode::BySize, 10240, "1", 10, 1024, 1024, {}},
                      PlanCase{"one_byte_over", Mode::BySize, 1025, "1", 2, 1024, 1, {}},
                      PlanCase{"exactly_one_part", Mode::BySize, 1024, "1", 0, 0, 0,
                               lines({"Size of source file is 1.000 KBytes",
                                      "Size of one part specified for splitting is 1 KBytes", text::kCannotBeDone})},
                      PlanCase{"smaller_than_one_part", Mode::BySize, 3000, " 4 ", 0, 0, 0,
                               lines({"Size of source file is 2.000 KBytes",
                                      "Size of one part specified for splitting is  4  KBytes", text::kCannotBeDone})},
                      PlanCase{"annual_report", Mode::BySize, 3000320, "1380", 3, 1413120, 174080, {}},
                      PlanCase{"parts_200", Mode::BySize, 204800, "1", 200, 1024, 1024, {}},
                      PlanCase{"parts_201", Mode::BySize, 204801, "1", 0, 0, 0, kTooMany},
                      PlanCase{"floor_100_bytes", Mode::ByNumber, 200, "2", 2, 100, 100, {}},
                      PlanCase{"floor_99_9_bytes", Mode::ByNumber, 999, "10", 0, 0, 0, kTooSmall},
                      PlanCase{"size_1_5", Mode::BySize, 5000, "1.5", 0, 0, 0, text::kSizeNotInteger},
                      PlanCase{"size_1_point", Mode::BySize, 5000, "1.", 0, 0, 0, text::kSizeNotInteger},
                      PlanCase{"size_exponent", Mode::BySize, 5000, "1e3", 0, 0, 0, text::kSizeNotInteger},
                      PlanCase{"size_0", Mode::BySize, 5000, "0", 0, 0, 0, text::kSizeZero},
                      PlanCase{"size_minus_5", Mode::BySize, 5000, "-5", 0, 0, 0, kTooSmall},
                      PlanCase{"number_1001_into_2", Mode::ByNumber, 1001, "2", 2, 500, 501, {}},
                      PlanCase{"number_1003_into_2", Mode::ByNumber, 1003, "2", 2, 502, 501, {}},
                      PlanCase{"number_1000_into_3", Mode::ByNumber, 1000, "+3", 3, 333, 333, {}},
                      PlanCase{"number_1", Mode::ByNumber, 5000, "1", 0, 0, 0, text::kNumberZeroOrOne},
                      PlanCase{"number_0", Mode::ByNumber, 5000, "0", 0, 0, 0, text::kNumberZeroOrOne},
                      PlanCase{"number_2_point_0", Mode::ByNumber, 5000, "2.0", 0, 0, 0, text::kNumberNotInteger},
                      PlanCase{"number_150_bytes_into_2", Mode::ByNumber, 150, "2", 0, 0, 0, kTooSmall},
                      PlanCase{"number_300_count_before_floor", Mode::ByNumber, 1000, "300", 0, 0, 0, kTooMany},
                      PlanCase{"number_minus_5", Mode::ByNumber, 5000, "-5", 0, 0, 0, kTooSmall}),
    [](const auto& row) { return std::string(row.param.name); });

// The Plan is built directly, so ranges() is checked without going through checkRequest.
TEST(SplitPlanRanges, ByNumberEndsRoundHalfToEven) {
    // 1002 / 4 = 250.5 per part: ends at 250.5 -> 250, 501, 751.5 -> 752, then 1002.
    const Plan plan{Mode::ByNumber, 1002, 1002, 4, 4};
    EXPECT_EQ(plan.ranges(), (std::vector<Range>{{1, 250}, {251, 501}, {502, 752}, {753, 1002}}));
}

TEST(SplitPlanRanges, OverFourGibibytesInSixtyFourBits) {
    const qint64 gib = Q_INT64_C(1) << 30;
    // The part ends at 2 GiB, 4 GiB and 5 GiB + 7 lie beyond 32-bit range, and the last part holds
    // 1 GiB + 7 bytes.
    const Plan plan{Mode::BySize, 5 * gib + 7, 2 * gib, 1, 3};
    EXPECT_EQ(plan.ranges(), (std::vector<Range>{{1, 2 * gib}, {2 * gib + 1, 4 * gib}, {4 * gib + 1, 5 * gib + 7}}));
}

// --- the texts of an accepted plan ---

struct ConfirmCase {
    const char* name;
    Plan plan;
    QString expected;
};

class SplitConfirmation : public SplitLocale, public ::testing::WithParamInterface<ConfirmCase> {};

// confirmText states the count, the part size and the last part size in KBytes, then a blank line
// and the question. For 3000320 bytes in 1380 KB parts, the last 174080 bytes read as 170.000.
TEST_P(SplitConfirmation, FiveLines) {
    EXPECT_EQ(confirmText(GetParam().plan), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitConfirmation,
    ::testing::Values(
        ConfirmCase{"annual_report", Plan{Mode::BySize, 3000320, 1413120, 1, 3},
                    lines({"File will be split in 3 parts.", "All parts (except last) will be of 1,380.000 KBytes",
                           "Last part will be of 170.000 KBytes", "", "PROCEED FOR SPLITTING ?"})},
        // An exact multiple states a full last part.
        ConfirmCase{"exact_multiple", Plan{Mode::BySize, 10240, 1024, 1, 10},
                    lines({"File will be split in 10 parts.", "All parts (except last) will be of 1.000 KBytes",
                           "Last part will be of 1.000 KBytes", "", "PROCEED FOR SPLITTING ?"})},
        // By number, the last part is stated as the (fractional) part size.
        ConfirmCase{"by_number", Plan{Mode::ByNumber, 1001, 1001, 2, 2},
                    lines({"File will be split in 2 parts.", "All parts (except last) will be of 0.489 KBytes",
                           "Last part will be of 0.489 KBytes", "", "PROCEED FOR SPLITTING ?"})}),
    [](const auto& row) { return std::string(row.param.name); });

// The batch file name is the source name with .bat appended. The first line's two sentences are
// joined without a blank between them.
TEST(SplitTexts, SuccessMessage) {
    EXPECT_EQ(successText(3, QStringLiteral("annual_report.doc")),
              lines({"Specified file splitted in 3 parts.Batch file 'annual_report.doc.bat' created.",
                     "To join all the parts just double click on the batch file."}));
}

// The percentage of parts done is rounded to the nearest whole number: 2 of 3 is 66.67 and gives
// 67, and 200 of 200 gives 100.
TEST(SplitTexts, ProgressPercent) {
    EXPECT_EQ(progressPercent(1, 3), 33);
    EXPECT_EQ(progressPercent(2, 3), 67);
    EXPECT_EQ(progressPercent(1, 8), 12); // 12.5 goes to the even 12
    EXPECT_EQ(progressPercent(3, 8), 38); // 37.5 goes to the even 38
    EXPECT_EQ(progressPercent(200, 200), 100);
}

// --- order of the checks, marks and focus ---

struct CheckCase {
    const char* name;
    Mode mode;
    const char* size;
    const char* number;
    const char* source;
    const char* destination;
    std::optional<qint64> length; ///< what measuring the source gives
    QString message;
    // Boxes the refusal marks. They are compared as a vector, so both order and count matter.
    std::vector<Box> marks;
    // Box that receives focus, or nullopt when the refusal moves focus nowhere.
    std::optional<Box> focus;
    bool measured; ///< the source was measured before the refusal
};

class SplitChecks : public SplitLocale, public ::testing::WithParamInterface<CheckCase> {};

// Each row is built so that exactly one check fails first. The measurer counts its calls and
// checks that it is asked about the source path. This shows that the input checks run before any
// measuring and that measuring happens at most once.
TEST_P(SplitChecks, FirstFailingCheckWins) {
    const CheckCase& c = GetParam();
    // Aggregate order is mode, size text, number text, source path, destination path.
    const SplitInputs in{c.mode, name(c.size), name(c.number), name(c.source), name(c.destination)};
    int measurements = 0;
    const CheckResult r = checkRequest(in, [&](const QString& path) {
        ++measurements;
        EXPECT_EQ(path, in.sourcePath);
        return c.length;
    });
    ASSERT_TRUE(r.refusal.has_value());
    EXPECT_EQ(r.refusal->text, c.message);
    EXPECT_EQ(r.refusal->marks, c.marks);
    EXPECT_EQ(r.refusal->focus, c.focus);
    EXPECT_EQ(measurements, c.measured ? 1 : 0);
    // The result keeps filesize only when the source was measured and gave a length. It is kept
    // even when a later arithmetic check refuses the request.
    EXPECT_EQ(r.filesize.has_value(), c.measured && c.length.has_value());
}

// The not-found message embeds the source path exactly as typed, blank included.
const QString kMissing = QStringLiteral("File '/no/such file' not found or some unexpected error.");

// The rows show this order. By size, the size text is checked (empty, not whole, zero) first and
// the number box is ignored. By number, the number (empty, not whole, 0 or 1) comes first. Then
// come the source, the destination, measuring, one part or less, the 200-part limit, and last the
// 100-byte floor. The by-size count limit marks splnum and txtsize. The by-number floor marks
// nothing and sets no focus.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitChecks,
    ::testing::Values(
        CheckCase{"empty_size_before_everything",
                  Mode::BySize,
                  "",
                  "",
                  "",
                  "",
                  1,
                  text::kEnterSize,
                  {Box::splsize, Box::txtsize},
                  Box::txtsize,
                  false},
        CheckCase{"size_not_whole_before_source",
                  Mode::BySize,
                  "2.5",
                  "",
                  "",
                  "",
                  1,
                  text::kSizeNotInteger,
                  {Box::splsize, Box::txtsize},
                  Box::txtsize,
                  false},
        CheckCase{"size_zero_before_source",
                  Mode::BySize,
                  "0",
                  "",
                  "",
                  "",
                  1,
                  text::kSizeZero,
                  {Box::splsize, Box::txtsize},
                  Box::txtsize,
                  false},
        CheckCase{"by_size_ignores_number_box",
                  Mode::BySize,
                  "5",
                  "x",
                  "",
                  "",
                  1,
                  text::kEnterSource,
                  {Box::openfile},
                  Box::openfile,
                  false},
        CheckCase{
            "empty_number", Mode::ByNumber, "", "", "", "", 1, text::kEnterNumber, {Box::splnum}, Box::splnum, false},
        CheckCase{"number_not_whole",
                  Mode::ByNumber,
                  "",
                  "x",
                  "",
                  "",
                  1,
                  text::kNumberNotInteger,
                  {Box::splnum},
                  Box::splnum,
                  false},
        CheckCase{"number_one",
                  Mode::ByNumber,
                  "",
                  "1",
                  "a",
                  "b",
                  1,
                  text::kNumberZeroOrOne,
                  {Box::splnum},
                  Box::splnum,
                  false},
        CheckCase{"empty_source_before_destination",
                  Mode::BySize,
                  "5",
                  "",
                  "",
                  "",
                  1,
                  text::kEnterSource,
                  {Box::openfile},
                  Box::openfile,
                  false},
        CheckCase{"empty_destination",
                  Mode::BySize,
                  "5",
                  "",
                  "a",
                  "",
                  1,
                  text::kEnterDestination,
                  {Box::savefile},
                  Box::savefile,
                  false},
        CheckCase{"source_not_found",
                  Mode::BySize,
                  "5",
                  "",
                  "/no/such file",
                  "b",
                  std::nullopt,
                  kMissing,
                  {Box::openfile},
                  Box::openfile,
                  true},
        CheckCase{"nothing_to_split",
                  Mode::BySize,
                  "5",
                  "",
                  "a",
                  "b",
                  5120,
                  lines({"Size of source file is 5.000 KBytes", "Size of one part specified for splitting is 5 KBytes",
                         text::kCannotBeDone}),
                  {Box::splsize, Box::txtsize, Box::openfile},
                  Box::txtsize,
                  true},
        CheckCase{"count_limit_by_size_marks_number_and_size_boxes",
                  Mode::BySize,
                  "1",
                  "",
                  "a",
                  "b",
                  300000,
                  kTooMany,
                  {Box::splnum, Box::txtsize},
                  Box::txtsize,
                  true},
        CheckCase{"count_limit_by_number",
                  Mode::ByNumber,
                  "",
                  "201",
                  "a",
                  "b",
                  300000,
                  kTooMany,
                  {Box::splnum},
                  Box::splnum,
                  true},
        CheckCase{
            "size_floor_marks_nothing", Mode::ByNumber, "", "3", "a", "b", 299, kTooSmall, {}, std::nullopt, true},
        CheckCase{"size_floor_by_size_marks_the_size_box",
                  Mode::BySize,
                  "-5",
                  "",
                  "a",
                  "b",
                  5000,
                  kTooSmall,
                  {Box::txtsize},
                  Box::txtsize,
                  true}),
    [](const auto& row) { return std::string(row.param.name); });

// measure gives a length only for a regular file, with 0 for an empty one. A directory, a missing
// file and an empty path all give nullopt.
TEST(SplitMeasure, RegularFilesOnly) {
    // The temporary directory and the files written into it are removed when tmp goes out of
    // scope.
    QTemporaryDir tmp;
    testfiles::write(tmp.filePath("five.bin"), QByteArray(5, 'x'));
    testfiles::write(tmp.filePath("empty.bin"));
    EXPECT_EQ(measure(tmp.filePath("five.bin")), 5);
    EXPECT_EQ(measure(tmp.filePath("empty.bin")), 0);
    EXPECT_EQ(measure(tmp.path()), std::nullopt);
    EXPECT_EQ(measure(tmp.filePath("missing.bin")), std::nullopt);
    EXPECT_EQ(measure(QString()), std::nullopt);
}
