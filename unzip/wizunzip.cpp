// SPDX-License-Identifier: MIT
#include "unzip/wizunzip.h"

#include "base/secret.h"

#include <QDateTime>
#include <QFile>

namespace {

// A null list gives an empty list, and null strings in the list are skipped. Each name is read as
// UTF-8.
QStringList names(int count, char** list) {
    QStringList out;
    for (int i = 0; list && i < count; ++i)
        if (list[i])
            out << QString::fromUtf8(list[i]);
    return out;
}

// The final return covers values outside the enumerators.
int codeFor(const unzip::ExtractResult& r) {
    using Code = unzip::ExtractResult::Code;
    switch (r.code) {
    case Code::Ok:
        return PK_OK;
    case Code::Warning:
        return PK_WARN;
    case Code::EntryError:
        return PK_ERR;
    case Code::ArchiveMissing:
    case Code::NotZip:
        return PK_NOZIP;
    case Code::Damaged:
        return PK_BOMB;
    case Code::TargetUnusable:
    case Code::DiskFull:
        return PK_DISK;
    case Code::BadOptions:
        return PK_PARAM;
    case Code::Cancelled:
        return IZ_CTRLC;
    }
    return PK_ERR;
}

// Short method names for the listing callback. Any other method number gets "Unk:".
const char* methodName(int32_t method) {
    switch (method) {
    case 0:
        return "Stored";
    case 8:
        return "Defl:N";
    case 9:
        return "Def64";
    case 12:
        return "BZip2";
    case 14:
        return "LZMA";
    default:
        return "Unk:";
    }
}

// ratio is the percentage saved. For example, size 1000 compressed to 250 gives 100 - 25 = 75. It
// is 0 for empty entries or ones that did not shrink. Sizes are narrowed to 32 bits, and the year
// is reduced to its last two digits, in local time.
void report(const USERFUNCTIONS* uf, const unzip::EntryInfo& e) {
    const QDateTime t = QDateTime::fromSecsSinceEpoch(e.mtime).toLocalTime();
    const auto ratio =
        e.size == 0 || e.compressedSize >= e.size ? 0u : static_cast<uint32_t>(100 - e.compressedSize * 100 / e.size);
    const QByteArray name = QFile::encodeName(e.name);
    uf->SendApplicationMessage(static_cast<uint32_t>(e.size), static_cast<uint32_t>(e.compressedSize), ratio,
                               static_cast<uint32_t>(t.date().month()), static_cast<uint32_t>(t.date().day()),
                               static_cast<uint32_t>(t.date().year() % 100), static_cast<uint32_t>(t.time().hour()),
                               static_cast<uint32_t>(t.time().minute()), ' ', name.constData(), methodName(e.method),
                               e.crc, e.encrypted ? 'E' : ' ');
}

} // namespace

int Wiz_SingleEntryUnzip(int ifnc, char** ifnv, int xfnc, char** xfnv, const DCL* dcl, const USERFUNCTIONS* uf,
                         unzip::ExtractResult* result, const unzip::RunHooks* hooks) {
    unzip::ExtractResult local;
    // Without a caller's `result`, a local one is written, so the code below can always use `r`.
    unzip::ExtractResult& r = result ? *result : local;
    r = {};
    // A null `dcl` or any option not offered is refused before the archive is touched.
    if (!dcl || dcl->ExtractOnlyNewer || dcl->SpaceToUnderscore || dcl->PromptToOverwrite || dcl->ncflag ||
        dcl->nfflag || dcl->nzflag || dcl->naflag || dcl->nZIflag || dcl->fPrivilege) {
        r.code = unzip::ExtractResult::Code::BadOptions;
        r.archiveProblem = QStringLiteral("an option was asked for that this program does not offer");
        return PK_PARAM;
    }

    unzip::ExtractOptions options;
    // nvflag wins over ntflag.
    options.mode = dcl->nvflag   ? unzip::ExtractOptions::Mode::List
                   : dcl->ntflag ? unzip::ExtractOptions::Mode::Test
                                 : unzip::ExtractOptions::Mode::Extract;
    options.recreateFolders = dcl->ndflag != 0;
    options.overwrite = dcl->noflag != 0;
    options.include = names(ifnc, ifnv);
    options.exclude = names(xfnc, xfnv);
    options.ignoreCase = dcl->C_flag != 0;
    const bool listing = options.mode == unzip::ExtractOptions::Mode::List;
    // The entry callback is installed only when it has something to call. A non-zero ServCallBk
    // answer makes it return false.
    if (uf && (uf->ServCallBk || (listing && uf->SendApplicationMessage))) {
        options.onEntry = [uf, listing](const unzip::EntryInfo& e) {
            if (uf->ServCallBk && uf->ServCallBk(QFile::encodeName(e.name).constData(), e.size) != 0)
                return false;
            if (listing && uf->SendApplicationMessage)
                report(uf, e);
            return true;
        };
    }

    if (uf && uf->password) {
        const QByteArray zipName = dcl->lpszZipFN ? QByteArray(dcl->lpszZipFN) : QByteArray();
        // The attempt number is ignored; only whether the last password was wrong changes the
        // prompt.
        options.password = [uf, zipName](int, bool lastWasWrong) -> std::optional<QByteArray> {
            constexpr int32_t kSize = 256;
            QByteArray buffer(kSize, '\0');
            const QByteArray prompt =
                (lastWasWrong ? QByteArray("Incorrect password for ") : QByteArray("Enter password for ")) + zipName +
                (lastWasWrong ? QByteArray(", try again") : QByteArray());
            const int32_t answer = uf->password(buffer.data(), kSize, prompt.constData(), zipName.constData());
            std::optional<QByteArray> given;
            if (answer == IZ_PW_ENTERED)
                given = QByteArray(buffer.constData(), static_cast<qsizetype>(qstrnlen(buffer.constData(), kSize)));
            // The buffer is wiped whether or not a password was entered.
            wipeSecret(buffer);
            return given;
        };
    }
    // Hooks take precedence: their job and password replace whatever was set above.
    if (hooks) {
        options.job = hooks->job;
        options.password = hooks->password;
    }

    const QString archive = dcl->lpszZipFN ? QFile::decodeName(dcl->lpszZipFN) : QString();
    const QString target = dcl->lpszExtractDir ? QFile::decodeName(dcl->lpszExtractDir) : QString();
    r = unzip::extractArchive(archive, target, options);

    // Prints at most one message per run, and only for an incomplete run when fQuiet is below 2.
    if (uf && uf->print && dcl->fQuiet < 2 && !r.complete()) {
        const QByteArray text = QFile::encodeName(unzip::failureReport(archive, target, r)) + '\n';
        uf->print(text.constData(), static_cast<uint32_t>(text.size()));
    }
    // A complete run that matched none of the names asked for reports PK_FIND instead of PK_OK.
    if (r.complete() && r.entries == 0 && !options.include.isEmpty())
        return PK_FIND;
    return codeFor(r);
}
