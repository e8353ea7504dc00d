// SPDX-License-Identifier: MIT
#include "splitter/splitplan.h"

#include <QFileInfo>
#include <limits>

namespace split {

namespace {

/// n / d to the nearest whole, a half going to the even one (n >= 0, d > 0).
qint64 roundHalfEven(qint64 n, qint64 d) {
    // Traces: n 7, d 2 gives q 3 and twice == d with q odd, so 4. n 5, d 2 gives q 2, which is
    // even, so 2. n 8, d 3 gives twice 4 > 3, so 3.
    const qint64 q = n / d;
    const qint64 twice = 2 * (n % d);
    if (twice > d || (twice == d && (q & 1)))
        return q + 1;
    return q;
}

/// |n| / d to the nearest whole, a half going up (d > 0): the rounding of the "0.000" pattern.
qint64 roundHalfUp(qint64 n, qint64 d) {
    // Adds half of d before the division. n 1500, d 1000 gives 4000 / 2000 = 2; n 1499 gives 3998
    // / 2000 = 1. The caller passes a non-negative n.
    return (2 * n + d) / (2 * d);
}

QString twoLines(const QString& first, const QString& second) {
    return first + text::kNewLine + second;
}

} // namespace

// Shows numerator/denominator bytes in kilobytes with three decimals. The sign is moved onto the
// numerator first, so only the numerator decides whether the value is negative.
QString kbText(qint64 numerator, qint64 denominator, const QLocale& locale) {
    if (denominator < 0) {
        numerator = -numerator;
        denominator = -denominator;
    }
    const bool negative = numerator < 0;
    // Scaling by 1000 before the single division means the value is rounded only once, to whole
    // thousandths.
    const qint64 thousandths = roundHalfUp((negative ? -numerator : numerator) * 1000, denominator * kKilobyte);
    const QString whole = QString::number(thousandths / 1000);
    // Grouping by threes is the pattern's, not the locale's own grouping; only the characters come from it.
    QString grouped;
    for (qsizetype i = 0; i < whole.size(); ++i) {
        // A separator goes before every digit that starts a group of three counted from the right.
        // For example, "1234" becomes "1", separator, "234".
        if (i > 0 && (whole.size() - i) % 3 == 0)
            grouped += locale.groupSeparator();
        grouped += whole.at(i);
    }
    // The thousandths are padded to three digits, so 5 shows as "005".
    const QString decimals = QStringLiteral("%1").arg(thousandths % 1000, 3, 10, QLatin1Char('0'));
    // The minus sign appears only when the rounded value is not zero, so a tiny negative amount
    // shows as 0.000 rather than -0.000.
    return (negative && thousandths != 0 ? QStringLiteral("-") : QString()) + grouped + locale.decimalPoint() +
           decimals;
}

// Only rejects a "."; wholeNumber does all other checking.
bool chkint(const QString& text) {
    return !text.contains(QLatin1Char('.'));
}

// Only plain blanks around the text are trimmed, and at most one sign is taken. For example, "
// -42 " gives -42, while "+", "" and "1 2" give nothing because an inner blank is not a digit.
std::optional<qint64> wholeNumber(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == QLatin1Char(' '))
        ++begin;
    while (end > begin && text.at(end - 1) == QLatin1Char(' '))
        --end;
    bool negative = false;
    if (begin < end && (text.at(begin) == QLatin1Char('+') || text.at(begin) == QLatin1Char('-'))) {
        negative = text.at(begin) == QLatin1Char('-');
        ++begin;
    }
    if (begin == end)
        return std::nullopt;
    qint64 value = 0;
    for (qsizetype i = begin; i < end; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        // value * 10 + digit stays within the largest qint64 exactly when value <= (max - digit) /
        // 10. This checks for overflow without overflowing, so the result lies between -max and
        // max.
        if (value > (std::numeric_limits<qint64>::max() - (c - u'0')) / 10)
            return std::nullopt;
        value = value * 10 + (c - u'0');
    }
    return negative ? -value : value;
}

// Rounds the quotient toward positive infinity for either sign of partBytes. 10 and 3 give q 3,
// and 9 < 10, so 4. 10 and 5 give 2. 10 and -3 give q -3, and 10 < 9 is false, so -3.
qint64 partCount(qint64 length, qint64 partBytes) {
    const qint64 q = length / partBytes;
    // A above Q, compared without a division: length / partBytes > q.
    const bool above = partBytes > 0 ? length > q * partBytes : length < q * partBytes;
    return above ? q + 1 : q;
}

Range Plan::range(qint64 index) const {
    const auto end = [this](qint64 i) {
        // Positions count from 1, and each part ends at the rounded multiple of the fractional
        // part size; the last part always ends at filesize. For example, filesize 10 in 3 parts
        // gives ends 3, 7 and 10, so the ranges are 1-3, 4-7 and 8-10.
        return i >= partcount - 1 ? filesize : roundHalfEven(partNumerator * (i + 1), partDenominator);
    };
    return Range{index == 0 ? 1 : end(index - 1) + 1, end(index)};
}

std::vector<Range> Plan::ranges() const {
    std::vector<Range> out;
    for (qint64 i = 0; i < partcount; ++i)
        out.push_back(range(i));
    return out;
}

std::optional<qint64> measure(const QString& path) {
    if (path.isEmpty())
        return std::nullopt;
    const QFileInfo info(path);
    // A folder, a missing path or an unreadable file all give nothing, which checkRequest turns
    // into the source refusal.
    if (!info.isFile() || !info.isReadable())
        return std::nullopt;
    return info.size();
}

Refusal sourceFailure(const QString& sourcePath) {
    return Refusal{QStringLiteral("File '") + sourcePath + QStringLiteral("' not found or some unexpected error."),
                   {Box::openfile},
                   Box::openfile};
}

// The checks run in a fixed order, and the first failure decides the message and the boxes: the
// size or number text, then both paths, then measuring the source, then the part limits.
// measureFile is passed in so tests can give any length.
CheckResult checkRequest(const SplitInputs& inputs,
                         const std::function<std::optional<qint64>(const QString&)>& measureFile) {
    CheckResult result;
    const auto refuse = [&result](const QString& message, std::vector<Box> marks, std::optional<Box> focus) {
        result.refusal = Refusal{message, std::move(marks), focus};
        return result;
    };

    qint64 sizeBytes = 0;
    qint64 number = 0;
    if (inputs.mode == Mode::BySize) {
        if (inputs.sizeText.isEmpty())
            return refuse(text::kEnterSize, {Box::splsize, Box::txtsize}, Box::txtsize);
        const std::optional<qint64> value = wholeNumber(inputs.sizeText);
        // This bound keeps value * kKilobyte from overflowing for either sign. A negative size
        // passes here and is refused later by the part-size floor.
        const qint64 limit = std::numeric_limits<qint64>::max() / kKilobyte;
        if (!value || !chkint(inputs.sizeText) || *value > limit || *value < -limit)
            return refuse(text::kSizeNotInteger, {Box::splsize, Box::txtsize}, Box::txtsize);
        if (*value == 0)
            return refuse(text::kSizeZero, {Box::splsize, Box::txtsize}, Box::txtsize);
        sizeBytes = *value * kKilobyte;
    } else {
        if (inputs.numberText.isEmpty())
            return refuse(text::kEnterNumber, {Box::splnum}, Box::splnum);
        const std::optional<qint64> value = wholeNumber(inputs.numberText);
        if (!value || !chkint(inputs.numberText))
            return refuse(text::kNumberNotInteger, {Box::splnum}, Box::splnum);
        // Negative counts pass this check; they become a negative part size below and are refused
        // there.
        if (*value == 0 || *value == 1)
            return refuse(text::kNumberZeroOrOne, {Box::splnum}, Box::splnum);
        number = *value;
    }
    if (inputs.sourcePath.isEmpty())
        return refuse(text::kEnterSource, {Box::openfile}, Box::openfile);
    if (inputs.destinationPath.isEmpty())
        return refuse(text::kEnterDestination, {Box::savefile}, Box::savefile);

    const std::optional<qint64> length = measureFile(inputs.sourcePath);
    if (!length) {
        result.refusal = sourceFailure(inputs.sourcePath);
        return result;
    }
    result.filesize = *length;

    Plan& plan = result.plan;
    plan.mode = inputs.mode;
    plan.filesize = *length;
    if (inputs.mode == Mode::BySize) {
        // A source no larger than one part leaves nothing to split, so an equal size is refused
        // too.
        if (*length <= sizeBytes) {
            const QString source =
                QStringLiteral("Size of source file is ") + kbText(*length / kKilobyte * kKilobyte) + text::kKBytes;
            const QString part =
                QStringLiteral("Size of one part specified for splitting is ") + inputs.sizeText + text::kKBytes;
            return refuse(source + text::kNewLine + part + text::kNewLine + text::kCannotBeDone,
                          {Box::splsize, Box::txtsize, Box::openfile}, Box::txtsize);
        }
        plan.partNumerator = sizeBytes;
        plan.partDenominator = 1;
        plan.partcount = partCount(*length, sizeBytes);
    } else {
        // Kept as a fraction with a positive denominator; a negative number gives a negative part size,
        // which the 100-byte floor refuses.
        plan.partNumerator = number > 0 ? *length : -*length;
        plan.partDenominator = number > 0 ? number : -number;
        plan.partcount = number;
    }

    // In by-size mode both limits come from the size the user typed, so its box is marked and focused too.
    const bool bySize = inputs.mode == Mode::BySize;
    if (plan.partcount > kMaxParts)
        return refuse(twoLines(text::kTooManyParts, text::kCannotBeDone),
                      bySize ? std::vector<Box>{Box::splnum, Box::txtsize} : std::vector<Box>{Box::splnum},
                      bySize ? Box::txtsize : Box::splnum);
    // The comparison is made on the fraction without dividing: 1000 bytes in 20 parts is tested as
    // 1000 < kMinPartBytes * 20. Negative part sizes from either mode always land here.
    if (plan.partNumerator < kMinPartBytes * plan.partDenominator)
        return refuse(twoLines(text::kPartsTooSmall, text::kCannotBeDone),
                      bySize ? std::vector<Box>{Box::txtsize} : std::vector<Box>{},
                      bySize ? std::optional<Box>(Box::txtsize) : std::nullopt);
    return result;
}

QString confirmText(const Plan& plan, const QLocale& locale) {
    // By size, the last part is whatever is left after the full parts. For example, 2500 bytes
    // with 1000-byte parts in 3 parts leaves 500. By number, it is shown with the same fraction as
    // the other parts.
    const QString last = plan.mode == Mode::BySize
                             ? kbText(plan.filesize - plan.partNumerator * (plan.partcount - 1), 1, locale)
                             : kbText(plan.partNumerator, plan.partDenominator, locale);
    return QStringList{QStringLiteral("File will be split in ") + QString::number(plan.partcount) +
                           QStringLiteral(" parts."),
                       QStringLiteral("All parts (except last) will be of ") +
                           kbText(plan.partNumerator, plan.partDenominator, locale) + text::kKBytes,
                       QStringLiteral("Last part will be of ") + last + text::kKBytes, QString(),
                       QStringLiteral("PROCEED FOR SPLITTING ?")}
        .join(text::kNewLine);
}

QString successText(qint64 partcount, const QString& sourcename) {
    return QStringLiteral("Specified file splitted in ") + QString::number(partcount) + QStringLiteral(" parts.") +
           QStringLiteral("Batch file '") + sourcename + QStringLiteral(".bat' created.") + text::kNewLine +
           QStringLiteral("To join all the parts just double click on the batch file.");
}

QString sourceSizeText(qint64 filesize, const QLocale& locale) {
    return kbText(filesize, 1, locale) + text::kKBytes;
}

int progressPercent(qint64 done, qint64 count) {
    // 1 of 8 is 12.5, which rounds half to even, giving 12. A zero count gives 0 rather than
    // dividing by zero.
    return count > 0 ? int(roundHalfEven(done * 100, count)) : 0;
}

} // namespace split
