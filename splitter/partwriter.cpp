// SPDX-License-Identifier: MIT
#include "splitter/partwriter.h"

#include "splitter/joinscript.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <vector>

namespace split {

namespace {

qsizetype lastSeparator(const QString& path) {
    return std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
}

QString partPath(const QDir& folder, const QString& partname, qint64 index) {
    return folder.filePath(partname + QLatin1Char('.') + QString::number(index));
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
    // Unbuffered on both sides: every block goes straight between the buffer below and the file.
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    const std::unique_ptr<QFile> out = makeTarget ? makeTarget(target) : std::make_unique<QFile>(target);
    if (!out || !out->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return false;
    if (!in.seek(first - 1))
        return false;

    std::vector<char> buffer(kPartBufferSize);
    for (qint64 left = last - first + 1; left > 0;) {
        const qint64 block = std::min(left, kPartBufferSize);
        // A source shorter than measured is a failure, not a short part.
        if (in.read(buffer.data(), block) != block)
            return false;
        if (out->write(buffer.data(), block) != block)
            return false;
        left -= block;
    }
    out->close();
    return out->error() == QFileDevice::NoError;
}

std::optional<SplitOutcome> splitfile(const SplitJob& job, const SplitProgress& progress,
                                      const TargetFactory& makeTarget) {
    SplitOutcome outcome;
    outcome.partname = GetFilename(job.destinationPath);
    outcome.folder = destinationFolder(job.destinationPath);
    const QDir folder(outcome.folder);
    const qint64 count = job.plan.partcount;
    if (count < 1)
        return std::nullopt;

    // A part named like the source itself (source "x.0", destination "x" in the same folder) would truncate
    // the source before it is read; refuse before anything is written.
    const QString source = QFileInfo(job.sourcePath).canonicalFilePath();
    for (qint64 i = 0; i < count; ++i)
        if (!source.isEmpty() && QFileInfo(partPath(folder, outcome.partname, i)).canonicalFilePath() == source)
            return std::nullopt;

    for (qint64 i = 0; i < count; ++i) {
        if (progress.starting)
            progress.starting(i + 1, count);
        const Range range = job.plan.range(i);
        if (!writepart(job.sourcePath, partPath(folder, outcome.partname, i), range.first, range.last, makeTarget))
            return std::nullopt;
        if (progress.written)
            progress.written(i + 1, count);
    }

    outcome.sourcename = GetFilename(job.sourcePath);
    if (!writeJoinScripts(outcome.folder, outcome.partname, count, outcome.sourcename))
        return std::nullopt;
    return outcome;
}

} // namespace split
