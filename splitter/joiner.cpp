// SPDX-License-Identifier: MIT
#include "splitter/joiner.h"

#include "splitter/blockhasher.h"
#include "splitter/checksumfile.h"
#include "splitter/splitplan.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace split {

namespace {

/// Blocks in flight between the copy and the hashing thread.
constexpr int kHashPool = 8;

const QRegularExpression& partPattern() {
    // The part number as the part writer writes it: decimal without leading zeros.
    static const QRegularExpression pattern(QStringLiteral("^(.*)\\.(0|[1-9][0-9]{0,17})$"),
                                            QRegularExpression::DotMatchesEverythingOption);
    return pattern;
}

QString quote(const QString& name) {
    return QLatin1Char('\'') + name + QLatin1Char('\'');
}

QString partName(const QString& prefix, qint64 index) {
    return prefix + QLatin1Char('.') + QString::number(index);
}

JoinOutcome refused(QStringList lines) {
    JoinOutcome outcome;
    lines << text::kNothingJoined;
    outcome.message = lines.join(text::kNewLine);
    return outcome;
}

std::optional<JoinedPart> statPart(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return JoinedPart{path, FileId{st.st_dev, st.st_ino}, qint64(st.st_size),
                      qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

/// The index of `name` when it is a part of `prefix`.
std::optional<qint64> partIndex(const QString& name, const QString& prefix) {
    const QRegularExpressionMatch match = partPattern().match(name);
    if (!match.hasMatch() || match.captured(1) != prefix)
        return std::nullopt;
    return match.captured(2).toLongLong();
}

/// Renames `from` to `to` unless something is at `to`; where the file system cannot rename that way, a
/// hard link does the same.
bool renameNoReplace(const QString& from, const QString& to) {
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    if (::link(source.constData(), target.constData()) != 0)
        return false;
    ::unlink(source.constData());
    return true;
}

} // namespace

JoinOutcome joinParts(const JoinRequest& request, const JobControl& control, const JoinIo& io) {
    const QFileInfo picked(request.partPath);
    const QRegularExpressionMatch match = partPattern().match(picked.fileName());
    if (!match.hasMatch())
        return refused({quote(picked.fileName()) +
                        QStringLiteral(" is not a part of a split file: its name does not end in a dot and a "
                                       "number.")});
    const QString prefix = match.captured(1);
    if (prefix.isEmpty())
        return refused({QStringLiteral("Parts named ") + quote(picked.fileName()) +
                        QStringLiteral(" leave no name for the joined file.")});
    const QDir folder(picked.absolutePath());

    // How many parts there are: the checksum file lists them all; without it, the highest part found.
    qint64 count = 0;
    std::vector<QByteArray> expected;
    const QString sumsPath = folder.filePath(checksumFileName(prefix));
    const QString sumsName = quote(checksumFileName(prefix));
    if (QFileInfo::exists(sumsPath)) {
        QFile file(sumsPath);
        const std::optional<std::vector<ChecksumEntry>> entries =
            file.open(QIODevice::ReadOnly) ? parseChecksums(file.readAll()) : std::nullopt;
        if (!entries)
            return refused({QStringLiteral("The checksum file ") + sumsName + QStringLiteral(" cannot be read.")});
        count = qint64(entries->size());
        expected.resize(entries->size());
        for (const ChecksumEntry& entry : *entries) {
            const std::optional<qint64> index = partIndex(entry.name, prefix);
            if (!index || *index >= count || !expected[size_t(*index)].isEmpty())
                return refused({QStringLiteral("The checksum file ") + sumsName +
                                QStringLiteral(" does not list the parts of ") + quote(prefix) + QStringLiteral(".")});
            expected[size_t(*index)] = entry.hex;
        }
    } else {
        const QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::System);
        for (const QString& name : names)
            if (const std::optional<qint64> index = partIndex(name, prefix))
                count = std::max(count, *index + 1);
    }
    if (count == 0)
        return refused({QStringLiteral("Part ") + quote(picked.fileName()) + QStringLiteral(" is missing.")});

    // Missing parts, then short ones, each named; found before anything is written.
    std::vector<JoinedPart> parts;
    QStringList problems;
    for (qint64 i = 0; i < count; ++i) {
        const std::optional<JoinedPart> part = statPart(folder.filePath(partName(prefix, i)));
        if (!part)
            problems << QStringLiteral("Part ") + quote(partName(prefix, i)) + QStringLiteral(" is missing.");
        else
            parts.push_back(*part);
    }
    if (!problems.isEmpty())
        return refused(problems);
    qint64 full = 0;
    for (qint64 i = 0; i + 1 < count; ++i)
        full = std::max(full, parts[size_t(i)].size);
    for (qint64 i = 0; i + 1 < count; ++i)
        if (parts[size_t(i)].size < full - 1)
            problems << QStringLiteral("Part ") + quote(partName(prefix, i)) + QStringLiteral(" is short: ") +
                            QString::number(parts[size_t(i)].size) + QStringLiteral(" of ") + QString::number(full) +
                            QStringLiteral(" bytes.");
    if (parts.back().size == 0)
        problems << QStringLiteral("Part ") + quote(partName(prefix, count - 1)) + QStringLiteral(" is empty.");
    if (!problems.isEmpty())
        return refused(problems);

    const QFileInfo destination(request.destinationFolder);
    if (request.destinationFolder.isEmpty() || !destination.isDir())
        return refused(
            {QStringLiteral("The folder ") + quote(request.destinationFolder) + QStringLiteral(" does not exist.")});
    const QDir target(destination.absoluteFilePath());
    const QString joinedPath = target.filePath(prefix);
    if (fileId(joinedPath, false))
        return refused({quote(joinedPath) + QStringLiteral(" already exists; it is not replaced.")});

    QString temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = target.filePath(QLatin1Char('.') + prefix + QStringLiteral(".joining-") +
                               QString::number(QRandomGenerator::global()->generate(), 16));
        fd = createExclusive(temp);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    const QString cannotWrite =
        QStringLiteral("The joined file cannot be written in ") + quote(target.path()) + QStringLiteral(".");
    if (fd < 0)
        return refused({cannotWrite});
    std::unique_ptr<QFile> out = openTarget(fd, temp, io.makeTarget);
    if (!out) {
        ::unlink(QFile::encodeName(temp).constData());
        return refused({cannotWrite});
    }

    // The hashing thread reports the first part whose digest differs; digests come in part order.
    std::atomic<qint64> damaged{-1};
    std::optional<BlockHasher> hasher;
    if (!expected.empty())
        hasher.emplace(kJoinBlockSize, kHashPool, [&](qint64 file, const QByteArray& hex) {
            qint64 none = -1;
            if (hex != expected[size_t(file)])
                damaged.compare_exchange_strong(none, file);
        });
    const auto fail = [&](const QString& line) {
        out.reset();
        hasher.reset();
        ::unlink(QFile::encodeName(temp).constData());
        return refused({line});
    };
    const auto damagedText = [&](qint64 index) {
        return QStringLiteral("Part ") + quote(partName(prefix, index)) +
               QStringLiteral(" is damaged: it does not match ") + sumsName + QStringLiteral(".");
    };

    Progress progress;
    progress.filesTotal = count;
    for (const JoinedPart& part : parts)
        progress.bytesTotal += part.size;
    const auto cancelled = [&] {
        JoinOutcome outcome = fail(QStringLiteral("The join was cancelled."));
        outcome.cancelled = true;
        return outcome;
    };

    std::vector<char> own(hasher ? 0 : size_t(kJoinBlockSize));
    for (qint64 i = 0; i < count && damaged.load() < 0; ++i) {
        const JoinedPart& part = parts[size_t(i)];
        const QString name = quote(partName(prefix, i));
        progress.filesDone = i;
        progress.current = partName(prefix, i);
        control.report(progress);
        QFile in(part.path);
        if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return fail(QStringLiteral("Part ") + name + QStringLiteral(" cannot be read."));
        qint64 total = 0;
        while (damaged.load() < 0) {
            if (control.cancelled())
                return cancelled();
            BlockHasher::Block* block = hasher ? &hasher->take() : nullptr;
            char* buffer = block ? block->bytes.data() : own.data();
            const qint64 size = in.read(buffer, kJoinBlockSize);
            if (size <= 0 || out->write(buffer, size) != size) {
                if (block)
                    hasher->giveBack(*block);
                if (size < 0)
                    return fail(QStringLiteral("Part ") + name + QStringLiteral(" cannot be read."));
                if (size > 0)
                    return fail(cannotWrite);
                break;
            }
            if (block) {
                block->size = size;
                hasher->hash(*block);
            }
            total += size;
            progress.bytesDone += size;
            control.report(progress);
        }
        if (damaged.load() >= 0)
            break;
        if (total != part.size)
            return fail(QStringLiteral("Part ") + name + QStringLiteral(" changed while it was being joined."));
        if (hasher)
            hasher->endFile();
        progress.filesDone = i + 1;
        control.report(progress);
    }
    if (control.cancelled())
        return cancelled();
    if (hasher)
        hasher->finish();
    if (damaged.load() >= 0)
        return fail(damagedText(damaged.load()));
    out->close();
    if (out->error() != QFileDevice::NoError)
        return fail(cannotWrite);
    if (!renameNoReplace(temp, joinedPath)) {
        if (errno == EEXIST)
            return fail(quote(joinedPath) + QStringLiteral(" already exists; it is not replaced."));
        return fail(cannotWrite);
    }

    JoinOutcome outcome;
    outcome.joined = true;
    outcome.joinedPath = joinedPath;
    outcome.verified = hasher.has_value();
    outcome.checksumPath = outcome.verified ? sumsPath : QString();
    outcome.parts = std::move(parts);
    return outcome;
}

QString joinedText(const JoinOutcome& outcome) {
    return QStringLiteral("Parts joined into ") + quote(outcome.joinedPath) + QStringLiteral(".") + text::kNewLine +
           (outcome.verified ? QStringLiteral("Every part matched ") +
                                   quote(QFileInfo(outcome.checksumPath).fileName()) + QStringLiteral(".")
                             : QStringLiteral("There was no checksum file, so the parts could not be checked."));
}

QStringList deleteJoinedParts(const JoinOutcome& outcome) {
    QStringList kept;
    if (!outcome.joined || !outcome.verified) {
        for (const JoinedPart& part : outcome.parts)
            kept << QFileInfo(part.path).fileName();
        return kept;
    }
    for (const JoinedPart& part : outcome.parts) {
        const std::optional<JoinedPart> now = statPart(part.path);
        const bool same = now && now->id == part.id && now->size == part.size && now->modified == part.modified;
        if (!same || ::unlink(QFile::encodeName(part.path).constData()) != 0)
            kept << QFileInfo(part.path).fileName();
    }
    if (::unlink(QFile::encodeName(outcome.checksumPath).constData()) != 0 && errno != ENOENT)
        kept << QFileInfo(outcome.checksumPath).fileName();
    return kept;
}

} // namespace split
