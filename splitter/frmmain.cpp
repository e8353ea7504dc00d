// SPDX-License-Identifier: MIT
// The splitter window's handlers: the dialogs, the size box and its modes, the split command and leaving.
#include "splitter/frmmain.h"

#include "base/backgroundrun.h"
#include "base/jobcontrol.h"
#include "base/mainwindow.h"
#include "base/prompts.h"
#include "base/screen.h"
#include "base/ticker.h"
#include "splitter/frmmain_design.h"
#include "splitter/joiner.h"
#include "splitter/joinscript.h"
#include "splitter/partwriter.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>

using namespace splitter_design;

void frmmain::open() {
    resetControls();
    Form_Load();
    Timer2->start();
    centreOnScreen(this);
    show();
    activateWindow();
}

void frmmain::Form_Load() {
    cmbusewhat->addItem(QStringLiteral("KB"));
    setWindowTitle(ticker::startText(kName));
    splnum->setReadOnly(true);
    setBackground(splnum, Background::Locked);
    current->setText(QStringLiteral("0/0"));
    splsize->setText(kDefaultSize);
    {
        // The visible size box shows the size a split will use, so box, label and confirmation agree; it is
        // not an edit, so the box's change handler does not run.
        const QSignalBlocker designed(txtsize);
        txtsize->setText(kDefaultSize);
    }
    Label8->setText(split::text::kNoFileSelected);
    // The task-bar entry is left as it is: while the splitter is open the main window is hidden, so this
    // entry is the only way back to a splitter that went behind other windows.
}

void frmmain::Timer2_Timer() {
    setWindowTitle(ticker::step(windowTitle(), kName));
}

void frmmain::chkup_Click() {
    const bool presets = !cmbsize->isEnabled();
    cmbsize->setEnabled(presets);
    cmbusewhat->setEnabled(!presets);
    txtsize->setEnabled(!presets);
}

void frmmain::cmbsize_Click() {
    const int index = cmbsize->currentIndex();
    if (!cmbsize->isEnabled() || index < 0 || index >= int(std::size(kPresets)) || splsize->isReadOnly())
        return;
    splsize->setText(QString::number(kPresets[index].kilobytes));
}

void frmmain::txtsize_Change() {
    plan.filesize = split::measure(openfile->text()).value_or(0);
    splsize->setText(txtsize->text().left(7));
    // The count is only worked out for a usable size; the split command makes its own checks.
    const std::optional<qint64> kilobytes = split::wholeNumber(splsize->text());
    if (!splsize->text().isEmpty() && !splsize->isReadOnly() && kilobytes && *kilobytes > 0 &&
        split::chkint(splsize->text()))
        plan.partcount = split::partCount(plan.filesize, *kilobytes * split::kKilobyte);
    refreshSizeLabel();
}

void frmmain::refreshSizeLabel() {
    // The size of one part, beside its caption "Size of One File"; nothing while the size is not usable.
    const std::optional<qint64> kilobytes = split::wholeNumber(splsize->text());
    if (splsize->isReadOnly() || !kilobytes || *kilobytes <= 0 || !split::chkint(splsize->text()))
        lblSize->clear();
    else
        lblSize->setText(split::kbText(*kilobytes * split::kKilobyte));
}

void frmmain::splsize_Click() {
    splnum->clear();
    splnum->setToolTip(kDisabledTip);
    splnum->setReadOnly(true);
    setBackground(splnum, Background::Locked);
    splsize->setReadOnly(false);
    setBackground(splsize, Background::Normal);
    splsize->setToolTip(kSizeTip);
    refreshSizeLabel();
}

void frmmain::splnum_Click() {
    splsize->setReadOnly(true);
    splsize->clear();
    splsize->setToolTip(kDisabledTip);
    setBackground(splsize, Background::Locked);
    splnum->setReadOnly(false);
    setBackground(splnum, Background::Normal);
    splnum->setToolTip(kNumberTip);
}

void frmmain::splsize_DblClick() {
    splsize->setText(kDefaultSize);
}

void frmmain::cmdopen_Click() {
    Label8->setText(split::text::kNoFileSelected);
    Prompts::FileRequest request;
    request.dialog = QStringLiteral("opnsav");
    request.title = QStringLiteral("SPLITTER - Select file to split...");
    request.mustExist = false;
    const QString path = m_prompts.openFile(this, request);
    openfile->setText(path);
    if (const std::optional<qint64> length = split::measure(path))
        Label8->setText(split::sourceSizeText(*length));
    setBackground(openfile, Background::Normal);
}

void frmmain::cmdsave_Click() {
    Prompts::FileRequest request;
    request.dialog = QStringLiteral("opnsav");
    request.title = QStringLiteral("SPLITTER - Save splitted files as...");
    savefile->setText(m_prompts.saveFile(this, request));
    setBackground(savefile, Background::Normal);
}

void frmmain::cmddoit_Click() {
    // Pending events are let through during a split, so this button can be pressed again meanwhile; a second
    // run would write over the parts the first one is still writing.
    if (m_splitting)
        return;

    clearMarks();
    if (!checkPlan())
        return;
    if (m_prompts.message(this, split::text::kConfirmTitle, split::confirmText(plan), Prompts::Icon::Question,
                          Prompts::Buttons::YesNo) == Prompts::Answer::Yes) {
        if (!runSplit())
            return;
        m_prompts.message(this, split::text::kSuccessTitle, split::successText(m_lastSplit), Prompts::Icon::Information,
                          Prompts::Buttons::Ok);
        if (!offerDeleteOption())
            return;
    }
    closeWindow();
}

void frmmain::clearMarks() {
    // A locked box keeps its greyed background.
    if (!splsize->isReadOnly())
        setBackground(splsize, Background::Normal);
    if (!splnum->isReadOnly())
        setBackground(splnum, Background::Normal);
    setBackground(openfile, Background::Normal);
    setBackground(savefile, Background::Normal);
}

bool frmmain::checkPlan() {
    const split::SplitInputs inputs{mode(), splsize->text(), splnum->text(), openfile->text(), savefile->text()};
    const split::CheckResult checked = split::checkRequest(inputs);
    if (checked.filesize) {
        plan = checked.plan;
        Label8->setText(split::sourceSizeText(*checked.filesize));
    }
    if (checked.refusal) {
        refuse(*checked.refusal);
        return false;
    }
    // Refused like a bad input, before the confirmation: nothing is written, so nothing needs to end.
    if (const std::optional<QString> clash = split::sourceClash({plan, openfile->text(), savefile->text()})) {
        refuse(split::sourceClashRefusal(*clash));
        return false;
    }
    return true;
}

bool frmmain::runSplit() {
    // The split runs off the window's thread with the program's progress dialog; the hidden counter and
    // progress bar still follow the parts, from the reports the window sees.
    BackgroundRun& background = m_main.background();
    background.onProgressShown = [this](const Progress& p) {
        const qint64 part = std::min(p.filesDone + 1, p.filesTotal);
        current->setText(QString::number(part) + QLatin1Char('/') + QString::number(p.filesTotal));
        progress->setValue(p.filesDone >= p.filesTotal ? 100 : split::progressPercent(part, p.filesTotal));
    };
    m_splitting = true;
    const split::SplitJob job{plan, openfile->text(), savefile->text()};
    const split::SplitResult outcome = background.run<split::SplitResult>(
        this, kName, [&](const JobControl& control) { return split::splitfile(job, control); });
    background.onProgressShown = nullptr;
    m_splitting = false;
    // A cancelled split has removed the parts it wrote; the window stays as it was.
    if (outcome.end == split::RunEnd::Cancelled) {
        if (m_closeAfterRun)
            closeWindow();
        m_closeAfterRun = false;
        return false;
    }
    if (!outcome) {
        m_prompts.message(this, split::text::kSevereTitle, split::text::kSevere, Prompts::Icon::Error,
                          Prompts::Buttons::Ok);
        m_main.terminate(1);
        return false;
    }
    progress->setValue(100);
    partname = outcome->partname;
    sourcename = outcome->sourcename;
    m_lastSplit = *outcome;
    return true;
}

bool frmmain::offerDeleteOption() {
    if (m_prompts.message(this, split::text::kOptionTitle, split::text::kOption, Prompts::Icon::Question,
                          Prompts::Buttons::YesNo) != Prompts::Answer::Yes)
        return true;
    if (split::appendbatch(m_lastSplit.folder, m_lastSplit.scriptParts()))
        return true;
    refuse(split::sourceFailure(openfile->text()));
    return false;
}

void frmmain::cmdjoin_Click() {
    Prompts::FileRequest request;
    request.dialog = QStringLiteral("opnsav");
    request.title = split::text::kJoinPartTitle;
    const QString part = m_prompts.openFile(this, request);
    if (part.isEmpty())
        return;
    const QString folder = m_prompts.chooseFolder(this, split::text::kJoinFolderTitle);
    if (folder.isEmpty())
        return;

    const split::JoinOutcome joined =
        m_main.background().run<split::JoinOutcome>(this, kName, [&](const JobControl& control) {
            return split::joinParts({part, folder}, control);
        });
    if (joined.cancelled) {
        if (m_closeAfterRun)
            closeWindow();
        m_closeAfterRun = false;
        return;
    }
    if (!joined.joined) {
        m_prompts.message(this, split::text::kErrorTitle, joined.message, Prompts::Icon::Error, Prompts::Buttons::Ok);
        return;
    }
    // Deleting is offered only when every part matched its checksum: then the joined file is known good.
    if (!joined.verified) {
        m_prompts.message(this, split::text::kJoinTitle, split::joinedText(joined), Prompts::Icon::Information,
                          Prompts::Buttons::Ok);
        return;
    }
    if (m_prompts.message(this, split::text::kJoinTitle,
                          split::joinedText(joined) + split::text::kNewLine + split::text::kNewLine +
                              split::text::kDeleteParts,
                          Prompts::Icon::Question, Prompts::Buttons::YesNo) != Prompts::Answer::Yes)
        return;
    const QStringList kept = split::deleteJoinedParts(joined);
    if (!kept.isEmpty())
        m_prompts.message(this, split::text::kErrorTitle,
                          QStringLiteral("These files changed after the join or could not be deleted, so they were "
                                         "kept: ") +
                              kept.join(QStringLiteral(", ")),
                          Prompts::Icon::Error, Prompts::Buttons::Ok);
}

void frmmain::Command1_Click() {
    closeWindow();
}

void frmmain::closeWindow() {
    Timer2->stop();
    m_main.window()->show();
    hide();
}

void frmmain::closeEvent(QCloseEvent* event) {
    // A split or join still running is cancelled first, if the user agrees; the window closes when it ends.
    if (m_main.background().busy()) {
        event->ignore();
        if (m_main.background().askToCancel(this, kName))
            m_closeAfterRun = true;
        return;
    }
    // The window has no close box, but a window manager can still close it: leave as the exit button does,
    // or the hidden main window could not be reached again.
    Timer2->stop();
    m_main.window()->show();
    event->accept();
}

void frmmain::keyPressEvent(QKeyEvent* event) {
    // Command1 is the window's default button: Enter in a box that does not use it presses Command1.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && Command1->isEnabled()) {
        Command1->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool frmmain::eventFilter(QObject* watched, QEvent* event) {
    // The hidden mode boxes are operated by clicks, as the window's own code calls them.
    if (event->type() == QEvent::MouseButtonPress) {
        if (watched == splsize)
            splsize_Click();
        else if (watched == splnum)
            splnum_Click();
    } else if (event->type() == QEvent::MouseButtonDblClick && watched == splsize) {
        splsize_DblClick();
    }
    return QWidget::eventFilter(watched, event);
}

QLineEdit* frmmain::box(split::Box which) const {
    switch (which) {
    case split::Box::splsize:
        return splsize;
    case split::Box::splnum:
        return splnum;
    case split::Box::openfile:
        return openfile;
    case split::Box::savefile:
        return savefile;
    case split::Box::txtsize:
        return txtsize;
    }
    return nullptr;
}

split::Mode frmmain::mode() const {
    return splsize->isReadOnly() ? split::Mode::ByNumber : split::Mode::BySize;
}

void frmmain::refuse(const split::Refusal& refusal) {
    for (split::Box which : refusal.marks) {
        // The visible size box is only marked while it can be edited.
        if (which == split::Box::txtsize && !txtsize->isEnabled())
            continue;
        setBackground(box(which), Background::Marked);
    }
    m_prompts.message(this, split::text::kErrorTitle, refusal.text, Prompts::Icon::Error, Prompts::Buttons::Ok);
    if (!refusal.focus)
        return;
    // With Presets pressed the size came from the presets list: the focus goes there, where it can be seen.
    if (*refusal.focus == split::Box::txtsize && !txtsize->isEnabled())
        cmbsize->setFocus();
    else
        box(*refusal.focus)->setFocus();
}
