// SPDX-License-Identifier: MIT
#pragma once

#include <QLocale>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <optional>
#include <vector>

/// The splitter's arithmetic and its checks: what the split command refuses, with which message, and the
/// plan it confirms. Nothing here touches a widget; the window reads its boxes into SplitInputs and shows
/// the Refusal or the confirmation text it gets back.
namespace split {

/// Bytes in one KB; there is no other unit.
inline constexpr qint64 kKilobyte = 1024;
/// The most parts a file may be cut into.
inline constexpr qint64 kMaxParts = 200;
/// The smallest part, in bytes.
inline constexpr qint64 kMinPartBytes = 100;

/// By size: the user gives the size of one part in KB (the box `splsize`). By number: the number of parts
/// (the box `splnum`).
enum class Mode { BySize, ByNumber };

/// The boxes a refused request marks yellow or focuses.
enum class Box { splsize, splnum, openfile, savefile, txtsize };

/// Message texts the split command shows, exactly as the user reads them.
namespace text {
inline const QString kErrorTitle = QStringLiteral("SPLITTER - Error");
inline const QString kConfirmTitle = QStringLiteral("SPLITTER - Split Confirm");
inline const QString kSuccessTitle = QStringLiteral("SPLITTER - File Splitted");
inline const QString kOptionTitle = QStringLiteral("SPLITTER - Option");
inline const QString kSevereTitle = QStringLiteral("SPLITTER - Severe Error");
inline const QString kEnterSize = QStringLiteral("Enter size of one split file.");
inline const QString kSizeNotInteger = QStringLiteral("Only integer values allowed for split size.");
inline const QString kSizeZero = QStringLiteral("Split size can not be zero.");
inline const QString kEnterNumber = QStringLiteral("Enter number to split file into.");
inline const QString kNumberNotInteger = QStringLiteral("Only integer values allowed for number of split files.");
inline const QString kNumberZeroOrOne = QStringLiteral("File can not be split into zero or one part.");
inline const QString kEnterSource = QStringLiteral("Enter the name of the file to split.");
inline const QString kEnterDestination = QStringLiteral("Enter the name of the file to save the split file.");
inline const QString kCannotBeDone = QStringLiteral("SPLITTING CAN NOT BE DONE.");
inline const QString kTooManyParts = QStringLiteral("A file can not be splitted into more than 200 parts.");
inline const QString kPartsTooSmall = QStringLiteral("A file can not be split in parts less than 100 bytes.");
inline const QString kSevere = QStringLiteral("Unexpected Error while splitting. Application will close.");
inline const QString kOption = QStringLiteral("To append the just created batch file with the option:"
                                              "'DELETE ALL THE PARTS AFTER JOINING ?' Click YES.");
inline const QString kNoFileSelected = QStringLiteral("No File Selected");
inline const QString kKBytes = QStringLiteral(" KBytes");
inline const QString kNewLine = QStringLiteral("\r\n");
} // namespace text

/// A byte count shown in KB with the pattern "##,##0.000": `numerator` / `denominator` bytes divided by 1024,
/// rounded to three decimals (halves away from zero), the integer digits grouped by threes with the locale's
/// group separator and the decimals after the locale's decimal point. The count is a fraction so that a part
/// size of the by-number mode (length / number of parts) is shown without a binary rounding step.
///
/// Example (English locale): 1,413,120 bytes give "1,380.000"; 1 byte gives "0.001"; 1536 bytes give "1.500";
/// 64 bytes (0.0625 KB) give "0.063"; 1001 / 2 bytes give "0.489".
QString kbText(qint64 numerator, qint64 denominator = 1, const QLocale& locale = QLocale());

/// The whole-number test that goes with the valid-number test: false when `text` holds a "." anywhere.
bool chkint(const QString& text);

/// The value of a valid number: optional blanks, an optional sign, one or more digits 0-9, optional blanks.
/// No exponent, no grouping, no decimals. Empty when the text is not one (or does not fit 64 bits).
/// Example: " +12 " gives 12, "-5" gives -5; "1.5", "1e3", "1,380" and "" give nothing.
std::optional<qint64> wholeNumber(const QString& text);

/// The part-count rule: the smallest number of `partBytes`-byte parts that holds `length` bytes. Q is the
/// quotient with the remainder dropped (towards zero); one more part when length / partBytes is above Q.
/// Example: 3,000,320 bytes in 1,413,120-byte parts: Q = 2, 2.12 > 2, so 3 parts; 10,240 in 1,024: 10 parts.
/// A negative part size gives no positive count: 1000 bytes in -5120-byte parts: Q = 0, and -0.2 is not
/// above 0, so 0 parts.
qint64 partCount(qint64 length, qint64 partBytes);

/// One part's bytes, positions counted from 1, both ends included.
struct Range {
    qint64 first = 0;
    qint64 last = 0;
    qint64 size() const { return last - first + 1; }
    bool operator==(const Range&) const = default;
};

/// A split the checks accepted (or the last one they computed). The part size is the fraction
/// partNumerator / partDenominator bytes: whole in by-size mode (KB x 1024 / 1), length / number of parts in
/// by-number mode, kept exact so the part ends round as they should.
struct Plan {
    Mode mode = Mode::BySize;
    qint64 filesize = 0;
    qint64 partNumerator = 0;
    qint64 partDenominator = 1;
    qint64 partcount = 0;

    /// Bytes per part as a real number, for display and the 100-byte floor.
    double partsize() const { return double(partNumerator) / double(partDenominator); }
    /// Part `index` (from 0): it ends at the position nearest partsize x (index + 1), a half going to the
    /// even position; the last part ends at filesize; each part starts after the one before.
    /// Example: 1001 bytes in 2 parts: 1-500 and 501-1001 (500.5 goes to 500); 1003 bytes: 1-502, 503-1003.
    Range range(qint64 index) const;
    /// Every part's range, in index order.
    std::vector<Range> ranges() const;
};

/// What the window reads from its boxes for one split request.
struct SplitInputs {
    Mode mode = Mode::BySize;
    QString sizeText;        ///< `splsize`
    QString numberText;      ///< `splnum`
    QString sourcePath;      ///< `openfile`
    QString destinationPath; ///< `savefile`
};

/// A refused request: the message (title "SPLITTER - Error", error icon), the boxes turned yellow and the
/// box that gets the keyboard focus (none: the focus stays where it is). A refusal caused by the part size
/// marks the visible size box `txtsize` besides the hidden `splsize` and focuses it, so the user sees
/// where to type; the window skips `txtsize` while it is disabled (Presets pressed).
struct Refusal {
    QString text;
    std::vector<Box> marks;
    std::optional<Box> focus;
};

/// The outcome of the checks. `filesize` is set once the source was measured (the window shows it even when
/// a later check refuses); `plan` holds the confirmed-to-be plan when there is no refusal.
struct CheckResult {
    std::optional<qint64> filesize;
    std::optional<Refusal> refusal;
    Plan plan;
};

/// Measures a file: its length, or nothing when it is missing, not a regular file or not readable.
std::optional<qint64> measure(const QString& path);

/// "File '" + path + "' not found or some unexpected error.", marking and focusing the source box.
Refusal sourceFailure(const QString& sourcePath);

/// The split command's checks, in their order: the size or number box, the source and destination boxes,
/// measuring the source (through `measureFile`), nothing to split, the 200-part limit, the 100-byte floor.
/// The first that fails gives the refusal; otherwise the plan.
CheckResult checkRequest(const SplitInputs& inputs,
                         const std::function<std::optional<qint64>(const QString&)>& measureFile = measure);

/// The confirmation's five lines joined by CR LF:
/// "File will be split in 3 parts.", "All parts (except last) will be of 1,380.000 KBytes",
/// "Last part will be of 170.000 KBytes", "", "PROCEED FOR SPLITTING ?".
QString confirmText(const Plan& plan, const QLocale& locale = QLocale());

/// The success message's two lines joined by CR LF:
/// "Specified file splitted in 3 parts.Batch file 'report.doc.bat' created.",
/// "To join all the parts just double click on the batch file."
QString successText(qint64 partcount, const QString& sourcename);

/// The KB value of a file length as the source size label shows it: "1.500 KBytes".
QString sourceSizeText(qint64 filesize, const QLocale& locale = QLocale());

/// A progress value 0-100 for `done` parts of `count`, to the nearest whole (a half going to the even one).
int progressPercent(qint64 done, qint64 count);

} // namespace split
