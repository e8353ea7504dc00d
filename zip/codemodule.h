// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

// The program's side of the zip library: one call that hands the library a zip request, and the three
// callbacks the library calls back into while it works.

/// Drives the zip library once: empties the library message text, registers ZipPrint, ZipPassword and
/// ZipComment, sets the options and has the library write `zZipFileName` from the first `zArgc` slots of
/// `zZipFileNames` (slot 0 is the placeholder; the slots after `zArgc` reach the library as null). Returns
/// the library's code: 0 when the archive was written. Lets no error escape: a step that fails is skipped
/// and the code of the last step that completed is returned. `zRootDir` reaches the library unchanged: on
/// a file system that tells letter cases apart, a root folder in other letters is another folder.
int32_t RunZip(int32_t zArgc, const QString& zZipFileName, const std::vector<QString>& zZipFileNames, int16_t zJunkDir,
               int16_t zRecurse, int16_t zUpdate, int16_t zFreshen, const QString& zRootDir, int16_t zEncrypt,
               int16_t zSystem, int16_t zNoDirEntries, int16_t zVerbose, int16_t zQuiet, int16_t zCRLF_LF,
               int16_t zLF_CRLF, int16_t zGrow, int16_t zForce, int16_t zMove, int16_t zDelEntries);

/// The library's print callback: appends at most the first 4097 bytes of `text`, up to `length` and up to
/// its first zero byte, to the library message text, then lets pending window events run. Returns 0.
int32_t ZipPrint(const char* text, int32_t length);

/// The library's password callback: gives no password. Returns 1 and leaves `buffer` untouched.
int32_t ZipPassword(char* buffer, int32_t size, const char* prompt, const char* name);

/// The library's comment callback: gives no comment, the 4097-byte `buffer` comes back unchanged.
char* ZipComment(char* buffer);

/// The library message text: everything the zip library printed during the latest RunZip, in order.
const QString& zipMessageText();
