// SPDX-License-Identifier: MIT
#include "unzip/extractcommands.h"

#include "base/backgroundrun.h"
#include "base/mainwindow.h"
#include "base/prompts.h"
#include "workset/modgeneral.h"

#include <QFile>
#include <QLabel>

namespace {

// The callbacks the extraction is driven with: it prints nothing and asks nothing.
int32_t UnzipPrint(const char*, uint32_t) {
    return 0;
}

int32_t UnzipReplace(char*) {
    return 0;
}

void UnzipReport(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, char, const char*,
                 const char*, uint32_t, char) {}

int32_t UnzipService(const char*, uint64_t) {
    return 0;
}

/// Clears the success-message flag however the extraction ends.
class ClearFlag {
public:
    explicit ClearFlag(bool& flag)
        : m_flag(flag) {}
    ~ClearFlag() { m_flag = false; }

private:
    bool& m_flag;
};

} // namespace

ExtractCommands::ExtractCommands(MainWindow& main, QLabel* archiveLabel)
    : m_main(main)
    , m_archiveLabel(archiveLabel) {}

void ExtractCommands::RunUnzip() {
    m_dcl.fQuiet = 2;
    m_dcl.ndflag = 1;
    m_dcl.noflag = 1;
    m_userFunctions = {UnzipPrint, nullptr, UnzipReplace, nullptr, UnzipReport, UnzipService};
    char* none[1] = {nullptr};
    // The code says no more than the outcome, which is kept for the report.
    Wiz_SingleEntryUnzip(0, none, 0, none, &m_dcl, &m_userFunctions, &m_unzipResult, &m_hooks);
}

void ExtractCommands::extract_ok() {
    BrowseFolder(m_main.prompts(), m_main.window(), m_main.shared().selectedPath, QStringLiteral("Open Folder"));
    if (m_main.shared().selectedPath.isEmpty())
        return;
    m_main.shared().successMessage = true;
    m_main.shared().targetFolder = m_main.shared().selectedPath;
    Command2_Click();
}

void ExtractCommands::Command2_Click() {
    const ClearFlag clear(m_main.shared().successMessage);
    m_zipFileName8 = QFile::encodeName(m_main.shared().currentArchivePath);
    m_extractDir8 = QFile::encodeName(m_main.shared().targetFolder);
    m_dcl.nvflag = 0;
    m_dcl.lpszZipFN = m_zipFileName8.constData();
    m_dcl.lpszExtractDir = m_extractDir8.constData();
    // The extraction runs off the window's thread; the window repaints and shows its progress meanwhile.
    m_main.background().run<bool>(m_main.window(), m_main.shared().title, [this](const JobControl& job) {
        m_hooks.job = job;
        m_hooks.password = [this](int, bool lastWasWrong) { return askPassword(lastWasWrong); };
        RunUnzip();
        m_hooks = {};
        return true;
    });

    // Success is claimed only when every entry is in place; any failure is told, also during Open.
    if (!m_unzipResult.complete())
        m_main.prompts().message(
            m_main.window(), m_main.shared().title,
            unzip::failureReport(m_main.shared().currentArchivePath, m_main.shared().targetFolder, m_unzipResult),
            Prompts::Icon::None, Prompts::Buttons::Ok);
    else if (m_main.shared().successMessage)
        m_main.prompts().message(m_main.window(), m_main.shared().title,
                                 m_main.shared().currentArchivePath + QStringLiteral(" Extracted Successfully to ") +
                                     m_main.shared().targetFolder,
                                 Prompts::Icon::None, Prompts::Buttons::Ok);
}

std::optional<QByteArray> ExtractCommands::askPassword(bool lastWasWrong) {
    // Asked from the extraction's thread; the question is shown on the window's.
    return m_main.background().onWindowThread<std::optional<QByteArray>>([&]() -> std::optional<QByteArray> {
        const QString label = lastWasWrong
                                  ? QStringLiteral("That password was wrong. Password for the encrypted entries:")
                                  : QStringLiteral("The archive holds encrypted entries. Password:");
        const std::optional<QString> typed = m_main.prompts().password(m_main.window(), m_main.shared().title, label);
        if (!typed)
            return std::nullopt;
        return typed->toUtf8();
    });
}

void ExtractCommands::cmdUnzipFile_Click() {
    m_main.shared().currentArchivePath = m_main.prompts().openFile(
        m_main.window(), {QStringLiteral("CommonDialog1"), QString(), QStringLiteral("zip (*.zip)")});
    m_archiveLabel->setText(m_main.shared().currentArchivePath);
}
