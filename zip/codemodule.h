// SPDX-License-Identifier: MIT
#pragma once

#include "base/jobcontrol.h"
#include "zip/zip32.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

// The program's side of the zip library: one call that hands the library a zip request, and the three
// callbacks the library calls back into while it works.

/// What one RunZip call owns besides the library's records: the library message text of that run, and
/// what its callbacks answer with. The callbacks carry no word of which run they serve, so the run in
/// progress on the calling thread is the one they answer to (ActiveZipRun).
struct ZipRun {
    QString messages; ///< everything the library printed during the run, in order
    /// ZipPassword's answer when the library asks (an encrypted archive); empty text or no function: none.
    std::function<QString()> password;
    /// ZipService reports the library's progress here, and stops the run when its cancel flag is set.
    JobControl job;
    /// Each text ZipPrint appends to `messages`, as it is printed (to show the messages as they come).
    std::function<void(const QString&)> printed;
};

/// Makes `run` the one the library's callbacks answer to on this thread while this object lives. The run
/// that was active before is active again afterwards: a run started while another one lets window events
/// through (from its print callback) collects its own text and leaves the outer run's text alone.
class ActiveZipRun {
public:
    explicit ActiveZipRun(ZipRun& run);
    ~ActiveZipRun();
    ActiveZipRun(const ActiveZipRun&) = delete;
    ActiveZipRun& operator=(const ActiveZipRun&) = delete;

private:
    ZipRun* m_previous;
};

/// Drives the zip library once: empties the library message text of `run` and makes `run` the active one,
/// registers ZipPrint, ZipPassword, ZipComment and ZipService, sets the options and has the library write
/// `zZipFileName` from the first `zArgc` slots of
/// `zZipFileNames` (slot 0 is the placeholder; the slots after `zArgc` reach the library as null). Returns
/// the library's code: 0 when the archive was written. Lets no error escape: a step that fails is skipped
/// and the code of the last step that completed is returned. `zRootDir` reaches the library unchanged: on
/// a file system that tells letter cases apart, a root folder in other letters is another folder.
int32_t RunZip(int32_t zArgc, const QString& zZipFileName, const std::vector<QString>& zZipFileNames, int16_t zJunkDir,
               int16_t zRecurse, int16_t zUpdate, int16_t zFreshen, const QString& zRootDir, int16_t zEncrypt,
               int16_t zSystem, int16_t zNoDirEntries, int16_t zVerbose, int16_t zQuiet, int16_t zCRLF_LF,
               int16_t zLF_CRLF, int16_t zGrow, int16_t zForce, int16_t zMove, int16_t zDelEntries, ZipRun& run);

/// The library's print callback: appends at most the first 4097 bytes of `text`, up to `length` and up to
/// its first zero byte, to the library message text of the active run (none: the text is dropped), then,
/// on the application's main thread, lets pending window events run. Returns 0.
int32_t ZipPrint(const char* text, int32_t length);

/// The library's password callback: writes the active run's password (UTF-8, zero-terminated) into `buffer`
/// and returns 0. Without one, or when it does not fit in `size` bytes, it gives none: returns 1 and
/// leaves `buffer` untouched.
int32_t ZipPassword(char* buffer, int32_t size, const char* prompt, const char* name);

/// The library's comment callback: gives no comment, the 4097-byte `buffer` comes back unchanged.
char* ZipComment(char* buffer);

/// The library's service callback: reports `progress` to the active run's job and returns 1 when that job
/// was cancelled (the library then stops), else 0.
int32_t ZipService(const ZIPPROGRESS* progress);
