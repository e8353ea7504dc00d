// SPDX-License-Identifier: MIT
#pragma once

#include "zip/zipengine.h"

#include <cstdint>

// The zip library's calling interface: register callbacks, set options, then make an archive from a vector
// of file names and wildcard patterns. A thin adapter over the zip engine (zipengine.h), which C++ code
// calls directly. Texts are zero-terminated 8-bit strings in the system's encoding (QFile::encodeName);
// the library keeps its own copies.

using ZipPrintFn = int32_t (*)(const char* text, int32_t length);
/// Writes the password, zero-terminated, into `buffer` (`size` bytes) and returns 0; any other result, or an
/// empty password, gives none. `prompt` says what is asked, `name` is the archive's path.
using ZipPasswordFn = int32_t (*)(char* buffer, int32_t size, const char* prompt, const char* name);
using ZipCommentFn = char* (*)(char* buffer);

/// How far the archive being written has come, for the service callback. Totals are 0 while the names are
/// still being looked up; `name` is the folder being listed then, and later the file being written (UTF-8).
struct ZIPPROGRESS {
    int64_t bytesDone = 0;
    int64_t bytesTotal = 0;
    int64_t filesDone = 0;
    int64_t filesTotal = 0;
    const char* name = nullptr;
};

/// Called as the library lists each folder, starts each file, hands on each block and ends each file;
/// returns 0 to go on, anything else to stop the run there (the user cancelled: nothing is written).
using ZipServiceFn = int32_t (*)(const ZIPPROGRESS* progress);

/// The callbacks record, in the library's slot order; a null slot means no procedure.
struct ZIPUSERFUNCTIONS {
    ZipPrintFn print = nullptr;       ///< every message the library prints
    ZipPasswordFn password = nullptr; ///< asked once for the password when encrypting (UTF-8 text)
    ZipCommentFn comment = nullptr;   ///< asked for the archive comment (a 4097-byte buffer)
    ZipServiceFn service = nullptr;   ///< progress, and the chance to cancel
};

/// The options record, in the library's field order. Each switch is 1 or 0. The library acts on fEncrypt,
/// fRecurse, fUpdate, fLevel and szRootDir; it accepts the other fields and leaves them unused.
struct ZPOPT {
    int32_t fSuffix = 0;             ///< 1
    int32_t fEncrypt = 0;            ///< 2: encrypt every file entry (AES-256), asking the password callback
    int32_t fSystem = 0;             ///< 3: include system and hidden files
    int32_t fVolume = 0;             ///< 4
    int32_t fExtra = 0;              ///< 5
    int32_t fNoDirEntries = 0;       ///< 6: store no folder entries
    int32_t fExcludeDate = 0;        ///< 7
    int32_t fIncludeDate = 0;        ///< 8
    int32_t fVerbose = 0;            ///< 9
    int32_t fQuiet = 0;              ///< 10
    int32_t fCRLF_LF = 0;            ///< 11: translate line ends CR LF to LF
    int32_t fLF_CRLF = 0;            ///< 12: translate line ends LF to CR LF
    int32_t fJunkDir = 0;            ///< 13: store names without their folders
    int32_t fRecurse = 0;            ///< 14: a name or pattern also descends into the folders below
    int32_t fGrow = 0;               ///< 15
    int32_t fForce = 0;              ///< 16
    int32_t fMove = 0;               ///< 17: delete the files once zipped
    int32_t fDeleteEntries = 0;      ///< 18
    int32_t fUpdate = 0;             ///< 19: keep the entries of an existing archive, replacing those zipped again
    int32_t fFreshen = 0;            ///< 20
    int32_t fJunkSFX = 0;            ///< 21
    int32_t fLatestTime = 0;         ///< 22
    int32_t fComment = 0;            ///< 23
    int32_t fOffsets = 0;            ///< 24
    int32_t fPrivilege = 0;          ///< 25
    int32_t fEncryption = 0;         ///< 26
    int32_t fRepair = 0;             ///< 27
    char fLevel = 0;                 ///< 28: '0' to '9' picks a compression level; anything else: the default (6)
    const char* Date = nullptr;      ///< 29
    const char* szRootDir = nullptr; ///< 30: relative names are taken from this folder; null: the current one
};

/// Result codes of ZpArchive: the engine's (zipengine.h), as the command-line zip tools number them.
using zipengine::ZE_ABORT;
using zipengine::ZE_CREAT;
using zipengine::ZE_FORM;
using zipengine::ZE_LOGIC;
using zipengine::ZE_MEM;
using zipengine::ZE_NONE;
using zipengine::ZE_OK;
using zipengine::ZE_OPEN;
using zipengine::ZE_PARMS;
using zipengine::ZE_WRITE;
using ZipCode = zipengine::Code;

/// Registers the callbacks for the calls that follow. Returns 1, or 0 when `callbacks` is null.
int32_t ZpInit(const ZIPUSERFUNCTIONS* callbacks);

/// Takes a copy of the options (and of the texts they point to) for the calls that follow. Returns 1, or
/// 0 when `options` is null.
int32_t ZpSetOptions(const ZPOPT* options);

/// Writes the archive `zipFileName` from `names[1]` to `names[argc - 1]` through the zip engine, with the
/// options and callbacks registered last; `names[0]` is the caller's placeholder slot and is not read, and
/// the vector ends with a null slot. Every line the engine prints reaches the print callback, ended by
/// "\n". Returns a ZipCode; what is stored, and how, is zipengine::makeArchive's business.
int32_t ZpArchive(int32_t argc, const char* zipFileName, char** names);
