// SPDX-License-Identifier: MIT
#include "splitter/partwriter.h"

#include "splitter/blockhasher.h"
#include "splitter/checksumfile.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <vector>

namespace split {

namespace {

/// Blocks in flight between the copy and the hashing thread: 4 MB, a few milliseconds of copying, so
/// neither thread stalls the other when the scheduler gives the second core to someone else for a slice.
constexpr int kHashPool = 64;

qsizetype lastSeparator(const QString& path) {
    return std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
}

QString partPath(const QDir& folder, const QString& partname, qint64 index) {
    return folder.filePath(partname + QLatin1Char('.') + QString::number(index));
}

/// Where a part's copy reports its blocks and asks whether to stop; a plain writepart has none.
struct CopyWatch {
    const JobControl& control;
    Progress& progress;
};

enum class CopyEnd { Done, Failed, Cancelled };

/// writepart's copy; with a hasher, every block also goes to it once written; with a watch, every block
/// is reported and the copy stops, before reading the next one, when the run is cancelled.
CopyEnd copyRange(const QString& source, const QString& target, qint64 first, qint64 last,
                  const TargetFactory& makeTarget, BlockHasher* hasher, const CopyWatch* watch) {
    // Unbuffered on both sides: every block goes straight between the buffer and the file.
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return CopyEnd::Failed;
    const int fd = createNew(target);
    if (fd < 0)
        return CopyEnd::Failed;
    const std::unique_ptr<QFile> out = openTarget(fd, target, makeTarget);
    if (!out || !in.seek(first - 1))
        return CopyEnd::Failed;

    std::vector<char> own;
    if (!hasher)
        own.resize(kPartBufferSize);
    for (qint64 left = last - first + 1; left > 0;) {
        if (watch && watch->control.cancelled())
            return CopyEnd::Cancelled;
        BlockHasher::Block* block = hasher ? &hasher->take() : nullptr;
        char* buffer = block ? block->bytes.data() : own.data();
        const qint64 size = std::min(left, kPartBufferSize);
        // A source shorter than measured is a failure, not a short part.
        if (in.read(buffer, size) != size || out->write(buffer, size) != size) {
            if (block)
                hasher->giveBack(*block);
            return CopyEnd::Failed;
        }
        if (block) {
            block->size = size;
            hasher->hash(*block);
        }
        left -= size;
        if (watch) {
            watch->progress.bytesDone += size;
            watch->control.report(watch->progress);
        }
    }
    out->close();
    return out->error() == QFileDevice::NoError ? CopyEnd::Done : CopyEnd::Failed;
}

} // namespace

QString GetFilename(const QString& tempname) {
    QString name = tempname.mid(lastSeparator(tempname) + 1);
    name.replace(QLatin1Char(' '), QLatin1Char('_'));
    return name;
}

QString destinationFolder(const QString& destinationPath) {
    const qsizetype separator = lastSeparator(destinationPath);
    return separator < 0 ? QDir::currentPath() : destinationPath.left(separator + 1);
}

bool writepart(const QString& source, const QString& target, qint64 first, qint64 last,
               const TargetFactory& makeTarget) {
    return copyRange(source, target, first, last, makeTarget, nullptr, nullptr) == CopyEnd::Done;
}

std::optional<QString> sourceClash(const SplitJob& job) {
    // A file of the run that is the source itself (source "x.0", destination "x" in the same folder, or a
    // hard link of the source under a part's name) would be replaced before the source is read.
    const QString partname = GetFilename(job.destinationPath);
    const QString sourcename = GetFilename(job.sourcePath);
    const QDir folder(destinationFolder(job.destinationPath));
    QStringList outputs;
    for (qint64 i = 0; i < job.plan.partcount; ++i)
        outputs << partPath(folder, partname, i);
    outputs << folder.filePath(checksumFileName(partname)) << folder.filePath(shellFileName(sourcename))
            << folder.filePath(batchFileName(sourcename));
    for (const QString& output : outputs)
        if (isSameFile(output, job.sourcePath))
            return output;
    return std::nullopt;
}

Refusal sourceClashRefusal(const QString& clash) {
    return Refusal{QStringLiteral("The split would write '") + QFileInfo(clash).fileName() +
                       QStringLiteral("' over the source file itself.") + text::kNewLine + text::kCannotBeDone,
                   {Box::savefile},
                   Box::savefile};
}

SplitResult splitfile(const SplitJob& job, const JobControl& control, const SplitIo& io) {
    SplitResult result;
    SplitOutcome& outcome = result.outcome;
    outcome.partname = GetFilename(job.destinationPath);
    outcome.sourcename = GetFilename(job.sourcePath);
    outcome.folder = destinationFolder(job.destinationPath);
    const QDir folder(outcome.folder);
    const qint64 count = job.plan.partcount;
    if (count < 1 || sourceClash(job))
        return result;

    Progress progress;
    progress.bytesTotal = job.plan.filesize;
    progress.filesTotal = count;
    const CopyWatch watch{control, progress};
    // A cancelled run takes back what it wrote: the parts up to and including the one it stopped in.
    const auto cancelled = [&](qint64 written) {
        for (qint64 i = 0; i < written; ++i)
            QFile::remove(partPath(folder, outcome.partname, i));
        result.end = RunEnd::Cancelled;
        return result;
    };

    BlockHasher hasher(kPartBufferSize, kHashPool);
    for (qint64 i = 0; i < count; ++i) {
        if (control.cancelled())
            return cancelled(i);
        progress.filesDone = i;
        progress.current = outcome.partname + QLatin1Char('.') + QString::number(i);
        control.report(progress);
        const Range range = job.plan.range(i);
        const CopyEnd end = copyRange(job.sourcePath, partPath(folder, outcome.partname, i), range.first, range.last,
                                      io.makeTarget, &hasher, &watch);
        if (end == CopyEnd::Cancelled)
            return cancelled(i + 1);
        if (end == CopyEnd::Failed)
            return result;
        hasher.endFile();
        outcome.sizes.push_back(range.size());
        progress.filesDone = i + 1;
        control.report(progress);
    }
    if (control.cancelled())
        return cancelled(count);

    const std::vector<QByteArray> digests = hasher.finish();
    QByteArray sums;
    for (qint64 i = 0; i < count; ++i)
        sums += checksumLine(digests[size_t(i)], outcome.partname + QLatin1Char('.') + QString::number(i));
    if (!writeNewFile(folder.filePath(checksumFileName(outcome.partname)), sums))
        return result;

    outcome.scripts = writeJoinScripts(outcome.folder, outcome.scriptParts(), io.makeExecutable);
    if (outcome.scripts.written)
        result.end = RunEnd::Done;
    return result;
}

QString successText(const SplitOutcome& outcome) {
    const qint64 count = qint64(outcome.sizes.size());
    QString text;
    if (outcome.scripts.batchWritten) {
        text = successText(count, outcome.sourcename);
    } else {
        text = QStringLiteral("Specified file splitted in ") + QString::number(count) + QStringLiteral(" parts.") +
               QStringLiteral("No batch file was created: the name '") + outcome.scripts.unsafeName +
               QStringLiteral("' cannot be written safely for the command interpreter.") + text::kNewLine +
               QStringLiteral("To join all the parts use Join in this window or the shell script '") +
               shellFileName(outcome.sourcename) + QStringLiteral("'.");
    }
    if (!outcome.scripts.executable)
        text += text::kNewLine + QStringLiteral("The shell script '") + shellFileName(outcome.sourcename) +
                QStringLiteral("' could not be made executable; run it with: sh ") + shellFileName(outcome.sourcename);
    return text;
}

} // namespace split
