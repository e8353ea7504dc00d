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

// Matches a part name as a prefix, a dot and a decimal index with no leading zeros, e.g. "rep.12"
// gives "rep" and "12" while "rep.012" does not match. The greedy first group takes everything up
// to the last dot, so "a.b.3" has prefix "a.b". At most 18 digits keeps the index within qint64,
// and DotMatchesEverything lets prefixes holding line breaks match too.
const QRegularExpression& partPattern() {
    // The part number as the part writer writes it: decimal without leading zeros.
    static const QRegularExpression pattern(QStringLiteral("^(.*)\\.(0|[1-9][0-9]{0,17})$"),
                                            QRegularExpression::DotMatchesEverythingOption);
    return pattern;
}

// Wraps a name in single quotes for the messages shown to the user; quotes inside the name are
// left as they are.
QString quote(const QString& name) {
    return QLatin1Char('\'') + name + QLatin1Char('\'');
}

// Builds the name partPattern reads back, e.g. ("rep", 3) gives "rep.3".
QString partName(const QString& prefix, qint64 index) {
    return prefix + QLatin1Char('.') + QString::number(index);
}

// Every refusal ends with the kNothingJoined line, all lines joined by kNewLine into the one
// message.
JoinOutcome refused(QStringList lines) {
    JoinOutcome outcome;
    lines << text::kNothingJoined;
    outcome.message = lines.join(text::kNewLine);
    return outcome;
}

// stat follows symbolic links, and anything but a regular file counts as absent. Device and inode,
// size and modification time in nanoseconds are kept so deleteJoinedParts can tell whether the
// file is still the one that was joined.
std::optional<JoinedPart> statPart(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return JoinedPart{path, FileId{st.st_dev, st.st_ino}, qint64(st.st_size),
                      qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

/// The index of `name` when it is a part of `prefix`.
std::optional<qint64> partIndex(const QString& name, const QString& prefix) {
    // A name counts only when its prefix is exactly this one, so "rep2.0" is not a part of "rep".
    const QRegularExpressionMatch match = partPattern().match(name);
    if (!match.hasMatch() || match.captured(1) != prefix)
        return std::nullopt;
    return match.captured(2).toLongLong();
}

/// Renames `from` to `to` unless something is at `to`; where the file system cannot rename that way, a
/// hard link does the same.
bool renameNoReplace(const QString& from, const QString& to) {
    // renameat2 with RENAME_NOREPLACE fails with EEXIST when the target exists. EINVAL or ENOSYS
    // means the file system or kernel cannot rename that way, and only then is a hard link tried;
    // link also fails on an existing target, so the no-replace rule still holds. errno is left for
    // finish() to read.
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

namespace {

/// One join, step by step: find and check the parts, prepare the temporary file, copy the parts into it
/// while they are hashed, and rename it into place. Each step returns the outcome that ends the join early,
/// or nothing to go on.
class Join {
public:
    // Holds references only: the request, control and io must outlive the Join, which joinParts
    // ensures by running it within one expression.
    Join(const JoinRequest& request, const JobControl& control, const JoinIo& io)
        : m_request(request)
        , m_control(control)
        , m_io(io) {}

    // The steps must run in this order: findParts sets the prefix and count, checkParts fills
    // m_parts, openTemporary opens m_out, and copyParts needs all of these.
    JoinOutcome run() {
        if (std::optional<JoinOutcome> end = findParts())
            return *end;
        if (std::optional<JoinOutcome> end = checkParts())
            return *end;
        if (std::optional<JoinOutcome> end = openTemporary())
            return *end;
        if (std::optional<JoinOutcome> end = copyParts())
            return *end;
        return finish();
    }

private:
    QString partName(qint64 index) const { return split::partName(m_prefix, index); }
    QString partText(qint64 index, const QString& what) const {
        return QStringLiteral("Part ") + quote(partName(index)) + what;
    }

    /// The prefix, the number of parts and, from the checksum file, their digests.
    std::optional<JoinOutcome> findParts() {
        const QFileInfo picked(m_request.partPath);
        const QRegularExpressionMatch match = partPattern().match(picked.fileName());
        if (!match.hasMatch())
            return refused({quote(picked.fileName()) +
                            QStringLiteral(" is not a part of a split file: its name does not end in a dot and a "
                                           "number.")});
        m_prefix = match.captured(1);
        // A picked name such as ".3" matches but leaves an empty prefix.
        if (m_prefix.isEmpty())
            return refused({QStringLiteral("Parts named ") + quote(picked.fileName()) +
                            QStringLiteral(" leave no name for the joined file.")});
        m_folder = QDir(picked.absolutePath());

        // The checksum file lists every part; without it, the highest part found sets the number.
        m_sumsPath = m_folder.filePath(checksumFileName(m_prefix));
        // With no checksum file the count is the highest index plus one: finding rep.0 and rep.2
        // gives 3, and checkParts then reports rep.1 missing.
        if (QFileInfo::exists(m_sumsPath)) {
            if (std::optional<JoinOutcome> end = readChecksums())
                return end;
        } else {
            for (const QString& name : m_folder.entryList(QDir::Files | QDir::Hidden | QDir::System))
                if (const std::optional<qint64> index = partIndex(name, m_prefix))
                    m_count = std::max(m_count, *index + 1);
        }
        // Zero when the checksum file lists no entries, or when no file in the folder is a part of
        // this prefix.
        if (m_count == 0)
            return refused({QStringLiteral("Part ") + quote(picked.fileName()) + QStringLiteral(" is missing.")});
        return std::nullopt;
    }

    // The entries must cover indexes 0 to n-1 exactly once for n entries, in any order. For three
    // entries, rep.0, rep.2, rep.1 is accepted; rep.0, rep.1, rep.3 is refused because 3 is not
    // below 3. m_expected ends up in part order.
    std::optional<JoinOutcome> readChecksums() {
        const QString sumsName = quote(checksumFileName(m_prefix));
        QFile file(m_sumsPath);
        const std::optional<std::vector<ChecksumEntry>> entries =
            file.open(QIODevice::ReadOnly) ? parseChecksums(file.readAll()) : std::nullopt;
        if (!entries)
            return refused({QStringLiteral("The checksum file ") + sumsName + QStringLiteral(" cannot be read.")});
        m_count = qint64(entries->size());
        m_expected.resize(entries->size());
        for (const ChecksumEntry& entry : *entries) {
            const std::optional<qint64> index = partIndex(entry.name, m_prefix);
            // A slot already filled means the same index was listed twice.
            if (!index || *index >= m_count || !m_expected[size_t(*index)].isEmpty())
                return refused({QStringLiteral("The checksum file ") + sumsName +
                                QStringLiteral(" does not list the parts of ") + quote(m_prefix) +
                                QStringLiteral(".")});
            m_expected[size_t(*index)] = entry.hex;
        }
        return std::nullopt;
    }

    /// Missing parts, then short ones, each named; found before anything is written. Parts other than the
    /// last differ by one byte at most (by-number parts), so one shorter than that is short.
    std::optional<JoinOutcome> checkParts() {
        // Every part is stat'ed before any problem is reported, so the message names all missing
        // parts at once.
        QStringList problems;
        for (qint64 i = 0; i < m_count; ++i) {
            if (const std::optional<JoinedPart> part = statPart(m_folder.filePath(partName(i))))
                m_parts.push_back(*part);
            else
                problems << partText(i, QStringLiteral(" is missing."));
        }
        if (!problems.isEmpty())
            return refused(problems);
        // full is the largest size among all parts but the last. Sizes 100, 99, 97, 40 give full
        // 100: 99 passes and 97 is short. With a single part the loops do nothing and only
        // emptiness is checked.
        qint64 full = 0;
        for (qint64 i = 0; i + 1 < m_count; ++i)
            full = std::max(full, m_parts[size_t(i)].size);
        for (qint64 i = 0; i + 1 < m_count; ++i)
            if (m_parts[size_t(i)].size < full - 1)
                problems << partText(i, QStringLiteral(" is short: ") + QString::number(m_parts[size_t(i)].size) +
                                            QStringLiteral(" of ") + QString::number(full) + QStringLiteral(" bytes."));
        // m_parts is not empty here: m_count is at least 1 and no part was missing.
        if (m_parts.back().size == 0)
            problems << partText(m_count - 1, QStringLiteral(" is empty."));
        if (!problems.isEmpty())
            return refused(problems);
        return std::nullopt;
    }

    /// The destination: the joined name must be free; the temporary file beside it is created exclusively.
    std::optional<JoinOutcome> openTemporary() {
        const QFileInfo destination(m_request.destinationFolder);
        if (m_request.destinationFolder.isEmpty() || !destination.isDir())
            return refused({QStringLiteral("The folder ") + quote(m_request.destinationFolder) +
                            QStringLiteral(" does not exist.")});
        const QDir target(destination.absoluteFilePath());
        m_joinedPath = target.filePath(m_prefix);
        m_cannotWrite =
            QStringLiteral("The joined file cannot be written in ") + quote(target.path()) + QStringLiteral(".");
        // Checked early so nothing is written for a name already taken; the rename in finish
        // checks again.
        if (fileId(m_joinedPath, false))
            return refused({alreadyExists()});

        // Up to 100 random hidden names beside the joined file, e.g. ".rep.joining-1a2f"; only
        // EEXIST leads to another try, any other error stops at once.
        int fd = -1;
        for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
            m_temp = target.filePath(QLatin1Char('.') + m_prefix + QStringLiteral(".joining-") +
                                     QString::number(QRandomGenerator::global()->generate(), 16));
            fd = createExclusive(m_temp);
            if (fd < 0 && errno != EEXIST)
                break;
        }
        if (fd < 0)
            return refused({m_cannotWrite});
        // Nothing else will remove the temporary file if it cannot be opened for writing, so it is
        // unlinked here.
        m_out = openTarget(fd, m_temp, m_io.makeTarget);
        if (!m_out) {
            ::unlink(QFile::encodeName(m_temp).constData());
            return refused({m_cannotWrite});
        }
        return std::nullopt;
    }

    /// Every part in order into the temporary file. The hashing thread notes the first part whose digest
    /// differs (digests come in part order), and the copy stops at its next block.
    std::optional<JoinOutcome> copyParts() {
        // Parts are hashed only when the checksum file gave digests. The callback runs on the
        // hashing thread; compare_exchange from -1 keeps only the first mismatch, which is the
        // lowest damaged index since digests arrive in part order.
        if (!m_expected.empty())
            m_hasher.emplace(kJoinBlockSize, kHashPool, [this](qint64 file, const QByteArray& hex) {
                qint64 none = -1;
                if (hex != m_expected[size_t(file)])
                    m_damaged.compare_exchange_strong(none, file);
            });
        m_progress.filesTotal = m_count;
        for (const JoinedPart& part : m_parts)
            m_progress.bytesTotal += part.size;
        // Without a hasher the blocks are read into this one buffer instead of the hasher's pool.
        if (!m_hasher)
            m_own.resize(size_t(kJoinBlockSize));

        // Copying stops before the next part once a damaged part is noted.
        for (qint64 i = 0; i < m_count && m_damaged.load() < 0; ++i) {
            m_progress.filesDone = i;
            m_progress.current = partName(i);
            m_control.report(m_progress);
            if (std::optional<JoinOutcome> end = copyPart(i))
                return end;
            m_progress.filesDone = i + 1;
            m_control.report(m_progress);
        }
        // Catches a cancel that came after the last block was read.
        if (m_control.cancelled())
            return cancelled();
        // Waits for the digests still in flight, so m_damaged is final before it is checked below.
        if (m_hasher)
            m_hasher->finish();
        if (m_damaged.load() >= 0)
            return failed(partText(m_damaged.load(), QStringLiteral(" is damaged: it does not match ") +
                                                         quote(checksumFileName(m_prefix)) + QStringLiteral(".")));
        return std::nullopt;
    }

    // Reads block by block into either a pooled block or the own buffer and writes the same bytes
    // out. A read of zero ends the part; a block that is not passed on for hashing is given back
    // to the pool.
    std::optional<JoinOutcome> copyPart(qint64 index) {
        const JoinedPart& part = m_parts[size_t(index)];
        QFile in(part.path);
        if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return failed(partText(index, QStringLiteral(" cannot be read.")));
        qint64 total = 0;
        while (m_damaged.load() < 0) {
            if (m_control.cancelled())
                return cancelled();
            BlockHasher::Block* block = m_hasher ? &m_hasher->take() : nullptr;
            char* buffer = block ? block->bytes.data() : m_own.data();
            const qint64 size = in.read(buffer, kJoinBlockSize);
            if (size <= 0 || m_out->write(buffer, size) != size) {
                if (block)
                    m_hasher->giveBack(*block);
                if (size < 0)
                    return failed(partText(index, QStringLiteral(" cannot be read.")));
                if (size > 0)
                    return failed(m_cannotWrite);
                break;
            }
            if (block) {
                block->size = size;
                m_hasher->hash(*block);
            }
            total += size;
            m_progress.bytesDone += size;
            m_control.report(m_progress);
        }
        // A damaged part ends the copy quietly here; copyParts then reports which part it was.
        if (m_damaged.load() >= 0)
            return std::nullopt;
        // The bytes read must equal the size stat'ed in checkParts: a part that grew or shrank
        // since then, say 100 expected and 80 read, fails the join.
        if (total != part.size)
            return failed(partText(index, QStringLiteral(" changed while it was being joined.")));
        // Marks the end of this part for the hasher, so each digest covers exactly one part.
        if (m_hasher)
            m_hasher->endFile();
        return std::nullopt;
    }

    /// The complete file under its name, never over a file that appeared meanwhile.
    JoinOutcome finish() {
        // Closing flushes the last bytes; an error from the flush or any earlier write fails the
        // join.
        m_out->close();
        if (m_out->error() != QFileDevice::NoError)
            return failed(m_cannotWrite);
        // EEXIST means a file appeared at the joined name since openTemporary checked it.
        if (!renameNoReplace(m_temp, m_joinedPath))
            return failed(errno == EEXIST ? alreadyExists() : m_cannotWrite);
        JoinOutcome outcome;
        outcome.joined = true;
        outcome.joinedPath = m_joinedPath;
        // Verified only when every part was hashed against the checksum file; the checksum path is
        // kept only then, for deleteJoinedParts.
        outcome.verified = m_hasher.has_value();
        outcome.checksumPath = outcome.verified ? m_sumsPath : QString();
        // The parts keep their stat'ed identity for deleteJoinedParts.
        outcome.parts = std::move(m_parts);
        return outcome;
    }

    QString alreadyExists() const {
        return quote(m_joinedPath) + QStringLiteral(" already exists; it is not replaced.");
    }

    /// Ends a join that had begun writing: the temporary file goes.
    JoinOutcome failed(const QString& line) {
        // The output file is closed and the hashing thread stopped before the temporary file is
        // unlinked.
        m_out.reset();
        m_hasher.reset();
        ::unlink(QFile::encodeName(m_temp).constData());
        return refused({line});
    }

    // A cancelled join also removes its temporary file; the cancelled flag lets the window tell it
    // apart from an error.
    JoinOutcome cancelled() {
        JoinOutcome outcome = failed(QStringLiteral("The join was cancelled."));
        outcome.cancelled = true;
        return outcome;
    }

    const JoinRequest& m_request;
    const JobControl& m_control;
    const JoinIo& m_io;
    QString m_prefix;
    QDir m_folder;
    QString m_sumsPath;
    qint64 m_count = 0;
    std::vector<QByteArray> m_expected; ///< digests from the checksum file; empty without one
    std::vector<JoinedPart> m_parts;
    QString m_joinedPath;
    QString m_cannotWrite;
    QString m_temp;
    std::unique_ptr<QFile> m_out;
    std::vector<char> m_own; ///< the copy buffer when nothing is hashed
    // -1 while no damaged part is noted, otherwise the index of the first one.
    std::atomic<qint64> m_damaged{-1};
    Progress m_progress;
    std::optional<BlockHasher> m_hasher; ///< last: its thread stops before the members it reads go
};

} // namespace

JoinOutcome joinParts(const JoinRequest& request, const JobControl& control, const JoinIo& io) {
    return Join(request, control, io).run();
}

// Two lines: where the file was joined, and whether every part was checked against the checksum
// file.
QString joinedText(const JoinOutcome& outcome) {
    return QStringLiteral("Parts joined into ") + quote(outcome.joinedPath) + QStringLiteral(".") + text::kNewLine +
           (outcome.verified ? QStringLiteral("Every part matched ") +
                                   quote(QFileInfo(outcome.checksumPath).fileName()) + QStringLiteral(".")
                             : QStringLiteral("There was no checksum file, so the parts could not be checked."));
}

// Returns the names of the files left in place. Unless the join succeeded and was verified,
// nothing is deleted. A part is removed only when its device, inode, size and modification time
// still match those noted at the join. The checksum file goes last; if it is already gone, that
// counts as removed.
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
