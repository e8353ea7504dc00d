// SPDX-License-Identifier: MIT
#pragma once

#include "base/jobcontrol.h"
#include "splitter/safefile.h"

#include <QString>
#include <QStringList>
#include <vector>

/// Join inside the program: finds the numbered parts of one split, checks them, and writes the joined file
/// under a temporary name that is renamed into place only when the join is complete and verified.
namespace split {

namespace text {
inline const QString kJoinTitle = QStringLiteral("SPLITTER - File Joined");
inline const QString kJoinPartTitle = QStringLiteral("SPLITTER - Select a part to join...");
inline const QString kJoinFolderTitle = QStringLiteral("SPLITTER - Select folder for the joined file...");
inline const QString kNothingJoined = QStringLiteral("Nothing was joined.");
inline const QString kDeleteParts = QStringLiteral("DELETE ALL THE PARTS ?");
} // namespace text

/// Bytes read and written per block while joining.
inline constexpr qint64 kJoinBlockSize = qint64(1) << 20;

struct JoinRequest {
    QString partPath;          ///< any one of the parts, "rep.0" to "rep.N"
    QString destinationFolder; ///< where the joined file "rep" is written
};

/// A part as the join read it, so that deleting it afterwards can tell whether it is still that file.
struct JoinedPart {
    QString path;
    FileId id;
    qint64 size = 0;
    qint64 modified = 0; ///< nanoseconds since the epoch
};

struct JoinOutcome {
    bool joined = false;
    /// Why nothing was joined: one line per problem, each naming its part, then "Nothing was joined.";
    /// lines joined by CR LF.
    QString message;
    QString joinedPath;
    QString checksumPath;   ///< the checksum file the parts matched; empty when there was none
    bool verified = false;  ///< every part matched the checksum file
    bool cancelled = false; ///< stopped through the job control; the temporary file is removed
    std::vector<JoinedPart> parts;
};

/// Where tests reach into a join: the joined file's object (to fail a write after N bytes).
struct JoinIo {
    TargetFactory makeTarget;
};

/// Joins the parts of the split that `partPath` belongs to. The parts are the files "rep.0", "rep.1", …
/// beside it; their number comes from the checksum file "rep.sha256" when there is one, otherwise from the
/// highest part found. Refused, with nothing written, when the name is not a part's, a part is missing, a
/// part other than the last is shorter than the others by more than a byte (by-number parts differ by one
/// at most), the last part is empty, the checksum file cannot be read or lists other names, the
/// destination folder does not exist, or a file named "rep" is already there (the join never replaces a
/// part or the file the parts were cut from). The parts are copied in order into a hidden temporary file
/// in the destination folder while a second thread hashes them; a part that does not match its checksum,
/// cannot be read or changes meanwhile ends the join, and the temporary file is removed. Only a complete
/// join is renamed to "rep", and never over a file that appeared in the meantime.
///
/// Progress goes to `control` in bytes and parts, with the part's name as `current`: as each part starts,
/// after every block and as it ends; totals are the parts' length and count. `control` is asked between
/// blocks whether to stop; a cancelled join removes its temporary file and ends with `cancelled` set and
/// the message "The join was cancelled." and "Nothing was joined.". Runs on any thread; touches no widget.
JoinOutcome joinParts(const JoinRequest& request, const JobControl& control = {}, const JoinIo& io = {});

/// The success message: "Parts joined into '/out/rep'." and either "Every part matched 'rep.sha256'." or
/// "There was no checksum file, so the parts could not be checked.", joined by CR LF.
QString joinedText(const JoinOutcome& outcome);

/// Deletes the parts of a verified join and its checksum file. A part that is no longer the file the join
/// read (another file, size or time) is kept. Returns the names of the files that were kept or could not be
/// deleted; nothing is deleted at all when the join was not verified.
QStringList deleteJoinedParts(const JoinOutcome& outcome);

} // namespace split
