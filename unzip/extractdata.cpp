// SPDX-License-Identifier: MIT
// The data path shared by every entry (writing with the seam, the size and CRC checks, temporary names) and
// the entries read through libzip: encrypted ones, with the password asked for, and other methods.
#include "unzip/extractrun.h"

#include "base/secret.h"

#include <QCryptographicHash>
#include <QFile>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace unzip::detail {

QString dataProblem(zip_error_t* error) {
    switch (zip_error_code_zip(error)) {
    case ZIP_ER_CRC:
        return QStringLiteral("its data is damaged (the CRC check failed)");
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA:
        return QStringLiteral("its compressed data is damaged");
    case ZIP_ER_INCONS:
        return QStringLiteral("its data does not match the archive's directory");
    case ZIP_ER_EOF:
        return QStringLiteral("the archive ends inside its data (it is cut short)");
    case ZIP_ER_READ:
        return QStringLiteral("it cannot be read: %1").arg(describeError(zip_error_code_system(error)));
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
        return QStringLiteral("it is protected by a password, and the password given is wrong");
    default:
        return QStringLiteral("it cannot be read: %1").arg(QString::fromLocal8Bit(zip_error_strerror(error)).toLower());
    }
}

/// Errors after which no later entry can be written either.
bool stopsTheRun(int err) {
    return err == ENOSPC || err == EDQUOT || err == EROFS || err == EIO;
}

QByteArray tempName() {
    return QByteArrayLiteral(".~qb") + QByteArray::number(QRandomGenerator::global()->generate(), 16) +
           QByteArrayLiteral(".tmp");
}

ReadProblem writeAll(const Sink& sink, int fd, const char* data, size_t size) {
    constexpr size_t kBlock = 1 << 20;
    for (size_t off = 0; off < size;) {
        if (sink.options.job.cancelled())
            return {QStringLiteral("the extraction was cancelled"), false, false, true};
        const size_t block = std::min(kBlock, size - off);
        const ssize_t w =
            sink.options.write ? sink.options.write(fd, data + off, block) : ::write(fd, data + off, block);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            const int err = w < 0 ? errno : ENOSPC;
            return {QStringLiteral("it could not be written: %1").arg(describeError(err)), false, false, false, err};
        }
        off += static_cast<size_t>(w);
        sink.written += w;
    }
    return {};
}

/// Moves an entry's uncompressed data from `pull` to `fd` (or nowhere when `fd` is -1), checking `crc` when
/// given. Never more than the declared `size` is written: data that runs longer is damaged, and the reading
/// stops there.
ReadProblem pump(const Sink& sink, const Pull& pull, const std::function<QString()>& pullProblem, int fd, uint64_t size,
                 std::optional<uint32_t> crc) {
    uint64_t total = 0;
    uint32_t sum = 0;
    for (;;) {
        if (sink.options.job.cancelled())
            return {QStringLiteral("the extraction was cancelled"), false, false, true};
        // One byte more than is left is asked for, so data running past its size is seen before it is written.
        const uint64_t want = std::min<uint64_t>(static_cast<uint64_t>(sink.buffer.size()), size - total + 1);
        const int64_t n = pull(sink.buffer.data(), want);
        if (n < 0)
            return {pullProblem(), true, total == size};
        if (n == 0)
            break;
        if (static_cast<uint64_t>(n) > size - total)
            return {QStringLiteral("its data runs longer than the archive's directory says, as a zip bomb's does"),
                    true};
        total += static_cast<uint64_t>(n);
        if (crc)
            sum = crc32(sum, sink.buffer.constData(), static_cast<size_t>(n));
        if (fd >= 0) {
            ReadProblem written = writeAll(sink, fd, sink.buffer.constData(), static_cast<size_t>(n));
            if (!written.reason.isEmpty())
                return written;
        } else {
            sink.written += n;
        }
    }
    if (total != size)
        return {QStringLiteral("its data does not match the archive's directory"), true};
    if (crc && sum != *crc)
        return {QStringLiteral("its data is damaged (the CRC check failed)"), true};
    return {};
}

QByteArray tempNameFor(int dirfd, mode_t mode, int& fd) {
    QByteArray temp;
    fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 16; ++attempt) {
        temp = tempName();
        fd = openat(dirfd, temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    return temp;
}

bool Run::extractFile(const Planned& entry, int64_t left) {
    QString error;
    const int dirfd = m_target.folder(entry.path.folders, error);
    if (dirfd < 0) {
        fail(entry.index, entry.info.name, error, ExtractResult::Code::EntryError);
        return true;
    }
    if (!m_options.overwrite) {
        struct stat existing {};
        if (fstatat(dirfd, QFile::encodeName(entry.path.file).constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
            ++m_result.done;
            return true;
        }
    }
    m_lastErrno = 0;
    if (writeFile(entry, dirfd)) {
        ++m_result.done;
        return true;
    }
    if (stopsTheRun(m_lastErrno))
        return stop(m_lastErrno == EROFS || m_lastErrno == EIO ? ExtractResult::Code::TargetUnusable
                                                               : ExtractResult::Code::DiskFull,
                    describeError(m_lastErrno), left);
    return true;
}

/// Opens the entry's data for reading. An encrypted entry asks for the password the first time one is met,
/// and again after a wrong one, three times in all; a refusal or three wrong passwords leave every encrypted
/// entry unextracted, each named. The entry is opened before its file is made, so a wrong password leaves
/// nothing behind.
EntryFile Run::openEntry(zip_uint64_t index, const EntryInfo& info) {
    if (!info.encrypted) {
        EntryFile file(zip_fopen_index(m_za, index, 0), zip_fclose);
        if (!file)
            fail(index, info.name, dataProblem(zip_get_error(m_za)), ExtractResult::Code::EntryError);
        return file;
    }
    for (;;) {
        if (m_passwordState == PasswordState::NotAsked) {
            ++m_passwordAsks;
            const std::optional<QByteArray> given = m_options.password(m_passwordAsks, m_passwordAsks > 1);
            m_passwordState = given ? PasswordState::Given : PasswordState::Refused;
            if (given)
                m_password = *given;
        }
        if (m_passwordState == PasswordState::Refused) {
            fail(index, info.name, QStringLiteral("it is protected by a password, and none was given"),
                 ExtractResult::Code::EntryError);
            return EntryFile(nullptr, zip_fclose);
        }
        if (m_passwordState == PasswordState::Wrong) {
            fail(index, info.name, QStringLiteral("it is protected by a password, and the password given is wrong"),
                 ExtractResult::Code::EntryError);
            return EntryFile(nullptr, zip_fclose);
        }
        EntryFile file(
            zip_fopen_index_encrypted(m_za, index, isAes(index) ? ZIP_FL_COMPRESSED : 0, m_password.constData()),
            zip_fclose);
        if (file)
            return file;
        const int code = zip_error_code_zip(zip_get_error(m_za));
        if (code != ZIP_ER_WRONGPASSWD && code != ZIP_ER_NOPASSWD) {
            fail(index, info.name,
                 code == ZIP_ER_ENCRNOTSUPP ? QStringLiteral("it is encrypted by a method this program cannot read")
                                            : dataProblem(zip_get_error(m_za)),
                 ExtractResult::Code::EntryError);
            return EntryFile(nullptr, zip_fclose);
        }
        forgetPassword();
        m_passwordState = m_passwordAsks < kPasswordTries ? PasswordState::NotAsked : PasswordState::Wrong;
    }
}

void Run::forgetPassword() {
    wipeSecret(m_password);
}

/// Whether the entry is encrypted with WinZip AES. Such entries are read decrypted but still compressed and
/// inflated here: libzip 1.7 checks the CRC of AE-2 entries, which store none (their authentication code
/// protects the data instead), and so would refuse every AE-2 entry of 20 bytes or more.
bool Run::isAes(zip_uint64_t index) const {
    constexpr uint16_t kAesMethod = 99;
    return m_layout.entries[index].method == kAesMethod;
}

/// Checks a WinZip AES entry's authentication code (HMAC-SHA1 over the encrypted data, with the key derived
/// from the password by PBKDF2) against the one it stores.
bool Run::aesAuthenticates(zip_uint64_t index) {
    constexpr int kIterations = 1000;
    constexpr qsizetype kCodeSize = 10;
    const int strength = m_layout.entries[index].aesStrength;
    if (strength < 1 || strength > 3)
        return false;
    const qsizetype keySize = 8 + 8 * strength; // 16, 24 or 32 bytes
    const qsizetype saltSize = keySize / 2;
    const uint64_t rawSize = m_layout.entries[index].compressedSize;
    if (rawSize < static_cast<uint64_t>(saltSize + 2 + kCodeSize) || rawSize > (uint64_t(1) << 40))
        return false;
    // Read as stored, never to its end: libzip would check the CRC there.
    EntryFile raw(zip_fopen_index(m_za, index, ZIP_FL_ENCRYPTED), zip_fclose);
    if (!raw)
        return false;
    QByteArray salt(saltSize + 2, Qt::Uninitialized);
    if (zip_fread(raw.get(), salt.data(), static_cast<zip_uint64_t>(salt.size())) != salt.size())
        return false;
    salt.chop(2); // the password check value

    // PBKDF2-HMAC-SHA1: encryption key, authentication key, password check value.
    QByteArray derived;
    for (quint32 block = 1; derived.size() < 2 * keySize + 2; ++block) {
        QByteArray u = salt;
        u.append(static_cast<char>(block >> 24)).append(static_cast<char>(block >> 16));
        u.append(static_cast<char>(block >> 8)).append(static_cast<char>(block));
        u = QMessageAuthenticationCode::hash(u, m_password, QCryptographicHash::Sha1);
        QByteArray t = u;
        for (int k = 1; k < kIterations; ++k) {
            u = QMessageAuthenticationCode::hash(u, m_password, QCryptographicHash::Sha1);
            for (qsizetype b = 0; b < t.size(); ++b)
                t[b] = static_cast<char>(t[b] ^ u[b]);
        }
        derived += t;
    }
    QMessageAuthenticationCode mac(QCryptographicHash::Sha1, derived.mid(keySize, keySize));
    uint64_t left = rawSize - static_cast<uint64_t>(saltSize + 2 + kCodeSize);
    while (left > 0) {
        const zip_int64_t n =
            zip_fread(raw.get(), m_buffer.data(), std::min<uint64_t>(left, static_cast<uint64_t>(m_buffer.size())));
        if (n <= 0)
            return false;
        mac.addData(m_buffer.constData(), n);
        left -= static_cast<uint64_t>(n);
    }
    QByteArray stored(kCodeSize, Qt::Uninitialized);
    wipeSecret(derived);
    return zip_fread(raw.get(), stored.data(), kCodeSize) == kCodeSize && mac.result().left(kCodeSize) == stored;
}

/// Reads the entry's whole data from `file`, writing it to `fd` (or nowhere when `fd` is -1).
ReadProblem Run::readData(const Planned& entry, zip_file_t* file, int fd) {
    const Sink sink{m_buffer, m_options, m_written};
    const auto libzipProblem = [file] { return dataProblem(zip_file_get_error(file)); };
    const auto fromLibzip = [file](char* into, uint64_t max) { return zip_fread(file, into, max); };
    if (!isAes(entry.index))
        return pump(sink, fromLibzip, libzipProblem, fd, entry.info.size, std::nullopt); // libzip checks the CRC
    const uint32_t crc = m_layout.entries[entry.index].crc;
    if (entry.info.method == ZIP_CM_STORE) {
        // libzip checks stored entries against the CRC whatever the flags; an AE-2 entry stores 0 there and so
        // fails at its end. Its authentication code, checked here instead, is what vouches for it.
        ReadProblem problem = pump(sink, fromLibzip, libzipProblem, fd, entry.info.size, std::nullopt);
        if (!problem.reason.isEmpty() && crc == 0 && problem.atEnd &&
            zip_error_code_zip(zip_file_get_error(file)) == ZIP_ER_CRC && aesAuthenticates(entry.index))
            problem = {};
        return problem;
    }
    if (entry.info.method != ZIP_CM_DEFLATE)
        return {QStringLiteral("it is compressed by a method this program cannot read with AES encryption"), false};
    InflateStream stream(fromLibzip);
    return pump(
        sink, [&stream](char* into, uint64_t max) { return stream.read(into, max); },
        [&] { return stream.sourceFailed() ? libzipProblem() : QStringLiteral("its compressed data is damaged"); }, fd,
        entry.info.size, crc != 0 ? std::optional(crc) : std::nullopt);
}

/// Until one encrypted entry has come out whole, bad data in an encrypted entry is taken for a wrong
/// password: a wrong one passes the header check of traditional encryption once in 256 tries, and then
/// only the data shows it. The password is forgotten and asked for again.
bool Run::passwordWasWrong(const Planned& entry, const ReadProblem& problem) {
    if (!entry.info.encrypted || !problem.inData || m_passwordConfirmed)
        return false;
    forgetPassword();
    m_passwordState = m_passwordAsks < kPasswordTries ? PasswordState::NotAsked : PasswordState::Wrong;
    return true;
}

bool Run::testEntry(const Planned& entry) {
    for (;;) {
        EntryFile file = openEntry(entry.index, entry.info);
        if (!file)
            return false;
        const ReadProblem problem = readData(entry, file.get(), -1);
        if (problem.cancelled) {
            m_interrupted = true;
            return false;
        }
        if (problem.reason.isEmpty()) {
            m_passwordConfirmed = m_passwordConfirmed || entry.info.encrypted;
            return true;
        }
        if (!passwordWasWrong(entry, problem)) {
            fail(entry.index, entry.info.name, problem.reason, ExtractResult::Code::EntryError);
            return false;
        }
    }
}

bool Run::writeFile(const Planned& entry, int dirfd) {
    const EntryInfo& info = entry.info;
    for (;;) {
        EntryFile file = openEntry(entry.index, info);
        if (!file)
            return false;
        QByteArray temp;
        int fd = -1;
        for (int attempt = 0; fd < 0 && attempt < 16; ++attempt) {
            temp = tempName();
            fd = openat(dirfd, temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, entry.mode);
            if (fd < 0 && errno != EEXIST)
                break;
        }
        if (fd < 0) {
            m_lastErrno = errno;
            fail(entry.index, info.name, QStringLiteral("it could not be written: %1").arg(describeError(m_lastErrno)),
                 ExtractResult::Code::EntryError);
            return false;
        }
        ReadProblem problem = readData(entry, file.get(), fd);
        file.reset();
        if (problem.err != 0)
            m_lastErrno = problem.err;
        if (problem.reason.isEmpty()) {
            const struct timespec times[2] = {{info.mtime, 0}, {info.mtime, 0}};
            futimens(fd, times);
        }
        // close() reports write errors some file systems only find at the end.
        if (::close(fd) != 0 && problem.reason.isEmpty()) {
            m_lastErrno = errno;
            problem = {QStringLiteral("it could not be written: %1").arg(describeError(m_lastErrno)), false};
        }
        const QByteArray final = QFile::encodeName(entry.path.file);
        if (problem.reason.isEmpty() && renameat(dirfd, temp.constData(), dirfd, final.constData()) != 0) {
            m_lastErrno = errno;
            problem.reason = (m_lastErrno == EISDIR || m_lastErrno == ENOTEMPTY || m_lastErrno == EEXIST)
                                 ? QStringLiteral("a folder of the same name is in the way")
                                 : QStringLiteral("it could not be written: %1").arg(describeError(m_lastErrno));
        }
        if (problem.reason.isEmpty()) {
            m_passwordConfirmed = m_passwordConfirmed || info.encrypted;
            return true;
        }
        unlinkat(dirfd, temp.constData(), 0);
        if (problem.cancelled) {
            m_interrupted = true;
            return false;
        }
        if (!passwordWasWrong(entry, problem)) {
            fail(entry.index, info.name, problem.reason, ExtractResult::Code::EntryError);
            return false;
        }
    }
}

} // namespace unzip::detail
