// SPDX-License-Identifier: MIT
// The extraction engine on an archive held in memory, extracted into a scratch folder that is emptied after
// every input. Whatever the input, nothing may crash, leak or land outside the scratch folder.
#include "base/foldertree.h"
#include "unzip/extract.h"

#include <QByteArray>
#include <QDir>
#include <QString>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <sys/mman.h>
#include <unistd.h>

namespace {

QString scratch() {
    static const QString folder = [] {
        QByteArray pattern = QDir::tempPath().toLocal8Bit() + "/queldra-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data()))
            std::abort();
        return QString::fromLocal8Bit(pattern);
    }();
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int fd = memfd_create("archive", MFD_CLOEXEC);
    if (fd < 0 || ::write(fd, data, size) != static_cast<ssize_t>(size))
        std::abort();
    const QString archive = QStringLiteral("/proc/self/fd/%1").arg(fd);
    const QString target = scratch() + QStringLiteral("/target");

    unzip::ExtractOptions options;
    // Encrypted entries are read too: the seeds' password first, then a wrong one, then a refusal.
    options.password = [](int attempt, bool) -> std::optional<QByteArray> {
        if (attempt == 3)
            return std::nullopt;
        return attempt == 1 ? QByteArray("right") : QByteArray("wrong");
    };
    const unzip::ExtractResult result = unzip::extractArchive(archive, target, options);
    (void)unzip::failureReport(archive, target, result);

    QString error;
    if (!foldertree::removeTree(target, error))
        std::abort();
    // Only the target was written to.
    if (QDir(scratch()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System).size() != 0)
        std::abort();
    ::close(fd);
    return 0;
}
