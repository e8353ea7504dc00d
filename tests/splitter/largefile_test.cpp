// SPDX-License-Identifier: MIT
// A source over 4 GiB: a sparse file with marker bytes at the 2 GiB and 4 GiB edges. The split is planned
// and run with 64-bit sizes; the parts go to recording files that keep sizes and marker bytes only, so that
// test reads the source once and writes nothing big. The join test does write real parts and a real joined
// file, about 8 GiB in all, and compares the result with cmp.
#include "splitter/joiner.h"
#include "splitter/partwriter.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstring>
#include <gtest/gtest.h>
#include <map>

#include "support/testfiles.h"

using namespace split;

namespace {

constexpr qint64 kTwoGib = Q_INT64_C(1) << 31;
constexpr qint64 kFourGib = Q_INT64_C(1) << 32;
constexpr qint64 kLength = kFourGib + 1000;

// Source offset (from 0) and byte of each marker; every other byte is zero.
const std::vector<std::pair<qint64, char>> kMarkers = {
    {0, 'A'}, {kTwoGib - 1, 'B'}, {kTwoGib, 'C'}, {kFourGib - 1, 'D'}, {kFourGib, 'E'}, {kLength - 1, 'F'},
};

struct Recorded {
    qint64 size = 0;
    std::vector<std::pair<qint64, char>> nonZero; ///< offset in the part, byte
};

/// A part file that writes nowhere and remembers its length and its non-zero bytes.
class RecordingFile : public QFile {
public:
    explicit RecordingFile(Recorded& record)
        : QFile(QStringLiteral("/dev/null"))
        , m_record(record) {}

protected:
    qint64 writeData(const char* data, qint64 len) override {
        static const std::vector<char> zeros(kPartBufferSize, 0);
        if (len > qint64(zeros.size()) || std::memcmp(data, zeros.data(), size_t(len)) != 0)
            for (qint64 i = 0; i < len; ++i)
                if (data[i] != 0)
                    m_record.nonZero.emplace_back(m_record.size + i, data[i]);
        m_record.size += len;
        return len;
    }

private:
    Recorded& m_record;
};

class SplitLargeSource : public ::testing::Test {
protected:
    void SetUp() override {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QFile f(source());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(kLength)); // sparse: only the marker blocks take space
        for (const auto& [offset, byte] : kMarkers) {
            ASSERT_TRUE(f.seek(offset));
            ASSERT_EQ(f.write(&byte, 1), 1);
        }
    }

    QString source() const { return tmp.filePath(QStringLiteral("big image.iso")); }

    QTemporaryDir tmp;
};

} // namespace

TEST_F(SplitLargeSource, PlannedAndSplitWithSixtyFourBitOffsets) {
    // 2,097,152 KB parts: two of 2 GiB and one of 1000 bytes.
    const CheckResult checked =
        checkRequest({Mode::BySize, QStringLiteral("2097152"), QString(), source(), tmp.filePath("out/big")});
    ASSERT_FALSE(checked.refusal) << checked.refusal->text.toStdString();
    EXPECT_EQ(checked.filesize, kLength);
    EXPECT_EQ(checked.plan.ranges(),
              (std::vector<Range>{{1, kTwoGib}, {kTwoGib + 1, kFourGib}, {kFourGib + 1, kLength}}));
    EXPECT_EQ(confirmText(checked.plan), QStringLiteral("File will be split in 3 parts.\r\n"
                                                        "All parts (except last) will be of 2,097,152.000 KBytes\r\n"
                                                        "Last part will be of 0.977 KBytes\r\n\r\n"
                                                        "PROCEED FOR SPLITTING ?"));

    ASSERT_TRUE(QDir().mkpath(tmp.filePath("out")));
    std::map<QString, Recorded> parts;
    const TargetFactory record = [&](const QString& path) { return std::make_unique<RecordingFile>(parts[path]); };
    const SplitResult outcome = splitfile({checked.plan, source(), tmp.filePath("out/big")}, {}, {record, {}});
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->sourcename, QStringLiteral("big_image.iso"));

    using Bytes = std::vector<std::pair<qint64, char>>;
    const QDir out(tmp.filePath("out"));
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[out.filePath("big.0")].size, kTwoGib);
    EXPECT_EQ(parts[out.filePath("big.0")].nonZero, (Bytes{{0, 'A'}, {kTwoGib - 1, 'B'}}));
    EXPECT_EQ(parts[out.filePath("big.1")].size, kTwoGib);
    EXPECT_EQ(parts[out.filePath("big.1")].nonZero, (Bytes{{0, 'C'}, {kTwoGib - 1, 'D'}}));
    EXPECT_EQ(parts[out.filePath("big.2")].size, 1000);
    EXPECT_EQ(parts[out.filePath("big.2")].nonZero, (Bytes{{0, 'E'}, {999, 'F'}}));
    EXPECT_EQ(testfiles::read(out.filePath("big_image.iso.bat")),
              QByteArray("copy /b big.0 + big.1 + big.2 big_image.iso\r\n"));
}

TEST_F(SplitLargeSource, RealPartsBeyondFourGibibytes) {
    // Across the 4 GiB edge: positions 2^32 - 9 to 2^32 + 11 hold D at index 9 and E at index 10.
    ASSERT_TRUE(writepart(source(), tmp.filePath("edge"), kFourGib - 9, kFourGib + 11));
    QByteArray edge(21, '\0');
    edge[9] = 'D';
    edge[10] = 'E';
    EXPECT_EQ(testfiles::read(tmp.filePath("edge")), edge);

    ASSERT_TRUE(writepart(source(), tmp.filePath("last"), kFourGib + 1, kLength));
    const QByteArray last = testfiles::read(tmp.filePath("last"));
    ASSERT_EQ(last.size(), 1000);
    EXPECT_EQ(last.front(), 'E');
    EXPECT_EQ(last.back(), 'F');
    EXPECT_EQ(last.count('\0'), 998);
}

TEST_F(SplitLargeSource, JoinedBackByteIdenticalBeyondFourGibibytes) {
    // Two parts of 2 GiB + 1 KB and 2 GiB - 24 bytes; the second crosses the 4 GiB edge.
    const CheckResult checked =
        checkRequest({Mode::BySize, QStringLiteral("2097153"), QString(), source(), tmp.filePath("parts/big")});
    ASSERT_FALSE(checked.refusal) << checked.refusal->text.toStdString();
    ASSERT_EQ(checked.plan.partcount, 2);
    ASSERT_TRUE(QDir().mkpath(tmp.filePath("parts")));
    ASSERT_TRUE(QDir().mkpath(tmp.filePath("out")));
    ASSERT_TRUE(splitfile({checked.plan, source(), tmp.filePath("parts/big")}));

    const JoinOutcome joined = joinParts({tmp.filePath("parts/big.1"), tmp.filePath("out")});
    ASSERT_TRUE(joined.joined) << joined.message.toStdString();
    EXPECT_TRUE(joined.verified);
    EXPECT_EQ(QFileInfo(joined.joinedPath).size(), kLength);
    EXPECT_EQ(QProcess::execute(QStringLiteral("cmp"), {source(), joined.joinedPath}), 0);
}
