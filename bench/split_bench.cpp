// SPDX-License-Identifier: MIT
// Benchmark driver for the splitter's engines, without the window and its checks.
//   split-bench split SOURCE PART_BYTES DESTINATION   parts, checksum file and join scripts, as a confirmed
//                                                      split writes them beside DESTINATION
//   split-bench join PART FOLDER                      the parts PART belongs to, checked and joined into FOLDER
#include "splitter/joiner.h"
#include "splitter/partwriter.h"
#include "splitter/splitplan.h"

#include <QString>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int runSplit(const char* sourceArg, const char* partArg, const char* destinationArg) {
    const QString source = QString::fromLocal8Bit(sourceArg);
    const qint64 partBytes = std::atoll(partArg);
    const std::optional<qint64> length = split::measure(source);
    if (!length || partBytes <= 0) {
        std::fprintf(stderr, "cannot measure %s or bad part size\n", sourceArg);
        return 1;
    }
    const split::Plan plan{split::Mode::BySize, *length, partBytes, 1, split::partCount(*length, partBytes)};
    if (!split::splitfile({plan, source, QString::fromLocal8Bit(destinationArg)})) {
        std::fprintf(stderr, "split failed\n");
        return 1;
    }
    std::printf("%lld parts\n", static_cast<long long>(plan.partcount));
    return 0;
}

int runJoin(const char* partArg, const char* folderArg) {
    const split::JoinOutcome joined =
        split::joinParts({QString::fromLocal8Bit(partArg), QString::fromLocal8Bit(folderArg)});
    if (!joined.joined || !joined.verified) {
        std::fprintf(stderr, "%s\n", qPrintable(joined.joined ? QStringLiteral("not verified") : joined.message));
        return 1;
    }
    std::printf("%s\n", qPrintable(joined.joinedPath));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "split") == 0)
        return runSplit(argv[2], argv[3], argv[4]);
    if (argc == 4 && std::strcmp(argv[1], "join") == 0)
        return runJoin(argv[2], argv[3]);
    std::fprintf(stderr, "usage: %s split SOURCE PART_BYTES DESTINATION\n       %s join PART FOLDER\n", argv[0],
                 argv[0]);
    return 2;
}
