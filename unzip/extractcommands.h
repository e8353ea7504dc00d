// SPDX-License-Identifier: MIT
#pragma once

#include "unzip/wizunzip.h"

#include <QByteArray>
#include <optional>

class MainWindow;
class QLabel;

/// The extract commands: Extract asks for a folder and extracts the current archive into it; Command2
/// extracts the current archive into the target folder (Open uses it with the work folder); cmdUnzipFile
/// only picks an archive. The unzip records live here between calls.
class ExtractCommands {
public:
    /// `archiveLabel` is the hidden label that shows the archive cmdUnzipFile picked.
    ExtractCommands(MainWindow& main, QLabel* archiveLabel);

    void RunUnzip();
    void extract_ok();
    void Command2_Click();
    void cmdUnzipFile_Click();

    /// The last extraction's outcome: what failed and why.
    const unzip::ExtractResult& lastResult() const { return m_unzipResult; }

private:
    /// The password of the archive's encrypted entries, asked of the user; nullopt when they cancel.
    std::optional<QByteArray> askPassword(bool lastWasWrong);

    MainWindow& m_main;
    QLabel* m_archiveLabel;
    DCL m_dcl;                          ///< extraction options record, kept between calls
    USERFUNCTIONS m_userFunctions;      ///< unzip callbacks record
    QByteArray m_zipFileName8;          ///< the 8-bit archive path the options record points at
    QByteArray m_extractDir8;           ///< the 8-bit target folder the options record points at
    unzip::ExtractResult m_unzipResult; ///< the last extraction's outcome
    unzip::RunHooks m_hooks;            ///< progress, cancel and password, for the run in progress only
};
