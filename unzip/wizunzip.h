// SPDX-License-Identifier: MIT
#pragma once

#include "unzip/extract.h"

#include <cstdint>

// The unzip library's calling interface: one call that extracts (or lists, or tests) an archive, driven
// by an options record and a record of callbacks. Implemented on libzip in unzip/.

/// Extraction options, in the library's field order. Texts are zero-terminated 8-bit strings.
struct DCL {
    int32_t ExtractOnlyNewer = 0;         ///< extract only newer files
    int32_t SpaceToUnderscore = 0;        ///< turn spaces in names into underscores
    int32_t PromptToOverwrite = 0;        ///< ask before overwriting
    int32_t fQuiet = 0;                   ///< quiet level: 2 prints nothing
    int32_t ncflag = 0;                   ///< write entries to standard output
    int32_t ntflag = 0;                   ///< test the archive only
    int32_t nvflag = 0;                   ///< list the contents instead of extracting
    int32_t nfflag = 0;                   ///< freshen existing files only
    int32_t nzflag = 0;                   ///< show the archive comment
    int32_t ndflag = 0;                   ///< recreate the folders stored in the archive
    int32_t noflag = 0;                   ///< overwrite existing files without asking
    int32_t naflag = 0;                   ///< translate text line ends
    int32_t nZIflag = 0;                  ///< information listing
    int32_t C_flag = 0;                   ///< match entry names without regard to letter case
    int32_t fPrivilege = 0;               ///< restore security information
    const char* lpszZipFN = nullptr;      ///< archive to extract
    const char* lpszExtractDir = nullptr; ///< folder to extract into
};

using UnzipPrintFn = int32_t (*)(const char* text, uint32_t length);
using UnzipSoundFn = void (*)();
using UnzipReplaceFn = int32_t (*)(char* fileName);
using UnzipPasswordFn = int32_t (*)(char* buffer, int32_t size, const char* prompt, const char* name);
using UnzipReportFn = void (*)(uint32_t ucsize, uint32_t csize, uint32_t cfactor, uint32_t mo, uint32_t dy, uint32_t yr,
                               uint32_t hh, uint32_t mm, char c, const char* name, const char* method, uint32_t crc,
                               char fCrypt);
using UnzipServiceFn = int32_t (*)(const char* name, uint64_t size);

/// The callbacks record, in the library's slot order; a null slot means no procedure.
struct USERFUNCTIONS {
    UnzipPrintFn print = nullptr;
    UnzipSoundFn sound = nullptr;
    UnzipReplaceFn replace = nullptr;
    UnzipPasswordFn password = nullptr;
    UnzipReportFn SendApplicationMessage = nullptr;
    UnzipServiceFn ServCallBk = nullptr;
};

/// What the password procedure returns, as Info-ZIP's unzip numbers it.
enum WizPassword : int32_t {
    IZ_PW_ENTERED = 0,    ///< the password is in the buffer
    IZ_PW_CANCEL = -1,    ///< no password for this archive: its encrypted entries are not extracted
    IZ_PW_CANCELALL = -2, ///< the same here
};

/// The result codes of Wiz_SingleEntryUnzip, as Info-ZIP's unzip numbers them.
enum WizResult : int {
    PK_OK = 0,     ///< everything handled
    PK_WARN = 1,   ///< entries refused for their names or kind (unsafe paths, links)
    PK_ERR = 2,    ///< entries damaged, encrypted or not writable
    PK_NOZIP = 9,  ///< no archive, or not a zip archive (also cut short)
    PK_PARAM = 10, ///< an option this layer does not offer was asked for
    PK_FIND = 11,  ///< nothing matched the names asked for
    PK_BOMB = 12,  ///< entries overlap: the archive counts as damaged and nothing is written
    PK_DISK = 50,  ///< the disk is full, or the target folder cannot be written
    IZ_CTRLC = 80, ///< the service callback cancelled the run
};

/// Extracts (`nvflag`: lists, `ntflag`: tests) the archive `dcl->lpszZipFN` into `dcl->lpszExtractDir`.
/// `ifnc` names in `ifnv` (wildcards allowed) select entries, 0 meaning all; `xfnc` names in `xfnv` are left
/// out. Honoured options: fQuiet (below 2, `print` receives one line per failure), ndflag (0 drops stored
/// folders), noflag (0 keeps existing files), nvflag (each entry goes to `SendApplicationMessage`), ntflag,
/// C_flag. ServCallBk, when set, is called before each entry and cancels the run by returning non-zero.
/// The other options change what is written and are not offered: asking for one gives PK_PARAM.
/// `password`, when set, is asked for the password of the encrypted entries (see ExtractOptions::password):
/// it gets a buffer and its size, the prompt ("Enter password for NAME", or "Incorrect password for NAME,
/// try again" after a wrong one) and the archive's name, and returns IZ_PW_ENTERED with the password in the
/// buffer, or IZ_PW_CANCEL; the buffer is wiped after each call.
///
/// Extraction is safe as extractArchive describes. `result`, when given, receives the full outcome: which
/// entries failed and why.
/// `hooks`, when given, carries what the C-style records cannot: the run's progress and cancel, and the
/// password of encrypted entries (see ExtractOptions).
namespace unzip {
struct RunHooks {
    JobControl job;
    std::function<std::optional<QByteArray>(int attempt, bool lastWasWrong)> password;
};
} // namespace unzip

int Wiz_SingleEntryUnzip(int ifnc, char** ifnv, int xfnc, char** xfnv, const DCL* dcl,
                         const USERFUNCTIONS* userFunctions, unzip::ExtractResult* result = nullptr,
                         const unzip::RunHooks* hooks = nullptr);
