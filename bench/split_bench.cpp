// SPDX-License-Identifier: MIT
// Benchmark driver: splits a file into parts of a given size with the splitter's part writer, as a
// confirmed split does (parts and join scripts beside the destination), without the window and its checks.
// Usage: split-bench SOURCE PART_BYTES DESTINATION
#include "splitter/partwriter.h"
#include "splitter/splitplan.h"

#include <QString>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s SOURCE PART_BYTES DESTINATION\n", argv[0]);
        return 2;
    }
    const QString source = QString::fromLocal8Bit(argv[1]);
    const qint64 partBytes = std::atoll(argv[2]);
    const QString destination = QString::fromLocal8Bit(argv[3]);
    const std::optional<qint64> length = split::measure(source);
    if (!length || partBytes <= 0) {
        std::fprintf(stderr, "cannot measure %s or bad part size\n", argv[1]);
        return 1;
    }
    const split::Plan plan{split::Mode::BySize, *length, partBytes, 1, split::partCount(*length, partBytes)};
    const std::optional<split::SplitOutcome> outcome = split::splitfile({plan, source, destination});
    if (!outcome) {
        std::fprintf(stderr, "split failed\n");
        return 1;
    }
    std::printf("%lld parts\n", static_cast<long long>(plan.partcount));
    return 0;
}
