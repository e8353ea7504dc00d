// SPDX-License-Identifier: MIT
#include "splitter/frmmain.h"

#include "base/mainwindow.h"
#include "base/prompts.h"
#include "base/screen.h"
#include "base/ticker.h"
#include "splitter/joinscript.h"
#include "splitter/partwriter.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFont>
#include <QGroupBox>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QTimer>

namespace {

const QString kName = QStringLiteral("SPLITTER");
const QString kSizeTip = QStringLiteral("Enter size of one part.Double Click for floppy size.");
const QString kNumberTip = QStringLiteral("Enter the number of parts to split in");
const QString kDisabledTip = QStringLiteral("Click to enable");
const QString kDefaultSize = QStringLiteral("1380");

// The presets list and the part size in KB each entry stands for.
struct Preset {
    const char* caption;
    int kilobytes;
};
const Preset kPresets[] = {
    {"720 KB", 720}, {"1 MB", 1024}, {"1.2 MB", 1200}, {"1.44 MB", 1440}, {"2.88 MB", 2880},
};

template <typename W> W* control(QWidget* parent, const char* name, QRect place, const QString& tooltip = QString()) {
    auto* w = new W(parent);
    w->setObjectName(QLatin1String(name));
    w->setGeometry(place);
    if (!tooltip.isEmpty())
        w->setToolTip(tooltip);
    return w;
}

QLabel* label(QWidget* parent, const char* name, const QString& caption, QRect place,
              const QString& tooltip = QString()) {
    auto* l = control<QLabel>(parent, name, place, tooltip);
    l->setText(caption);
    return l;
}

} // namespace

frmmain::frmmain(MainWindow& main)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , m_main(main)
    , m_prompts(main.prompts()) {
    setObjectName(QStringLiteral("frmmain"));
    setWindowTitle(kName);
    setWindowIcon(main.window()->windowIcon());
    // As for the main window, the designed outer size is kept as the client area; the controls below it are
    // cut off and never seen.
    setFixedSize(px(6960), px(2775));
    buildControls();
    resetControls();
}

frmmain::~frmmain() = default;

void frmmain::buildControls() {
    lblfname = label(this, "lblfname", QStringLiteral("Select Source File"), twipsRect(120, 240, 1635, 240));
    openfile = control<QLineEdit>(this, "openfile", twipsRect(2640, 120, 3495, 375),
                                  QStringLiteral("Enter name with path of file to split"));
    cmdopen =
        control<QPushButton>(this, "cmdopen", twipsRect(6360, 120, 495, 375), QStringLiteral("Open file to split"));
    cmdopen->setText(QStringLiteral("..."));
    lblsdf = label(this, "lblsdf", QStringLiteral("Select Destination Folder"), twipsRect(120, 720, 2250, 240));
    savefile = control<QLineEdit>(this, "savefile", twipsRect(2640, 600, 3495, 375),
                                  QStringLiteral("Enter name and path of splitted file for saving"));
    cmdsave =
        control<QPushButton>(this, "cmdsave", twipsRect(6360, 600, 495, 375), QStringLiteral("Save splitted file as"));
    cmdsave->setText(QStringLiteral("..."));

    frasas = control<QGroupBox>(this, "frasas", twipsRect(120, 1080, 3255, 1095));
    frasas->setTitle(QStringLiteral("Size"));
    txtsize = control<QLineEdit>(frasas, "txtsize", twipsRect(120, 360, 735, 285));
    cmbusewhat = control<QComboBox>(frasas, "cmbusewhat", twipsRect(1080, 360, 1935, 315));
    cmbusewhat->setEditable(true);
    // A typed unit stays in the box only; Enter must not grow the list.
    cmbusewhat->setInsertPolicy(QComboBox::NoInsert);
    cmbsize = control<QComboBox>(frasas, "cmbsize", twipsRect(120, 720, 3015, 315));
    chkup = control<QPushButton>(frasas, "chkup", twipsRect(1800, 0, 1335, 255));
    chkup->setText(QStringLiteral("Presets"));
    chkup->setCheckable(true);

    Label7 = label(this, "Label7", QStringLiteral("Total Size"), twipsRect(3600, 1320, 1215, 255));
    Label8 =
        label(this, "Label8", QString(), twipsRect(5040, 1320, 1935, 255), QStringLiteral("Source File size in bytes"));
    Label1 = label(this, "Label1", QStringLiteral("Size of One File"), twipsRect(3600, 1800, 2175, 255));
    lblSize = label(this, "lblSize", QString(), twipsRect(6000, 1800, 855, 255));
    // The designed label is narrow for a size such as "1,380.000"; a slightly smaller font keeps it whole.
    QFont small = lblSize->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    lblSize->setFont(small);

    cmddoit = control<QPushButton>(this, "cmddoit", twipsRect(1800, 2280, 1335, 285), QStringLiteral("SPLIT THE FILE"));
    cmddoit->setIcon(QIcon::fromTheme(QStringLiteral("edit-cut"), style()->standardIcon(QStyle::SP_DialogApplyButton)));
    Command1 =
        control<QPushButton>(this, "Command1", twipsRect(3480, 2280, 1575, 285), QStringLiteral("Exit From Splitter"));
    Command1->setIcon(
        QIcon::fromTheme(QStringLiteral("application-exit"), style()->standardIcon(QStyle::SP_DialogCloseButton)));
    Command1->setDefault(true);
    // Enter on a focused button presses that button; Enter anywhere else presses Command1 (keyPressEvent).
    for (QPushButton* b : {cmdopen, cmdsave, chkup, cmddoit, Command1})
        b->setAutoDefault(true);

    // Below the visible area: the per-part size, the number of parts and the run's progress.
    splsize = control<QLineEdit>(this, "splsize", twipsRect(120, 3120, 1095, 285), kSizeTip);
    splsize->setMaxLength(7);
    splnum = control<QLineEdit>(this, "splnum", twipsRect(1320, 3120, 1095, 285), kDisabledTip);
    splnum->setMaxLength(3);
    progress =
        control<QProgressBar>(this, "progress", twipsRect(2520, 3120, 2295, 255), QStringLiteral("Splitted status"));
    progress->setRange(0, 100);
    current = label(this, "current", QString(), twipsRect(4920, 3120, 1215, 255),
                    QStringLiteral("Currently processed part X of Y"));
    // Captions with no part in the window's work; kept so every designed control exists.
    label(this, "Label2", QStringLiteral("BY SIZE"), twipsRect(120, 3600, 1095, 255));
    label(this, "Label3", QStringLiteral("BY NUMBER"), twipsRect(1320, 3600, 1095, 255));
    label(this, "Label4", QStringLiteral("KB"), twipsRect(2520, 3600, 495, 255));
    label(this, "Label5", QStringLiteral("Splitted X of Y"), twipsRect(3120, 3600, 1695, 255));

    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(100);

    connect(Timer2, &QTimer::timeout, this, &frmmain::Timer2_Timer);
    connect(chkup, &QPushButton::clicked, this, &frmmain::chkup_Click);
    connect(cmbsize, &QComboBox::activated, this, &frmmain::cmbsize_Click);
    connect(txtsize, &QLineEdit::textChanged, this, &frmmain::txtsize_Change);
    connect(splsize, &QLineEdit::textChanged, this, &frmmain::refreshSizeLabel);
    connect(cmdopen, &QPushButton::clicked, this, &frmmain::cmdopen_Click);
    connect(cmdsave, &QPushButton::clicked, this, &frmmain::cmdsave_Click);
    connect(cmddoit, &QPushButton::clicked, this, &frmmain::cmddoit_Click);
    connect(Command1, &QPushButton::clicked, this, &frmmain::Command1_Click);
    splsize->installEventFilter(this);
    splnum->installEventFilter(this);
}

void frmmain::resetControls() {
    // The designed values are not edits: the size box's change handler must not run for them.
    const QSignalBlocker blockSize(txtsize);
    for (QLineEdit* box : {openfile, savefile, txtsize, splsize, splnum}) {
        box->clear();
        box->setReadOnly(false);
        setBackground(box, Background::Normal);
    }
    txtsize->setText(QStringLiteral("1"));
    txtsize->setEnabled(true);
    cmbusewhat->clear();
    cmbusewhat->setEditText(QStringLiteral("KB"));
    cmbusewhat->setEnabled(true);
    cmbsize->clear();
    for (const Preset& preset : kPresets)
        cmbsize->addItem(QLatin1String(preset.caption));
    cmbsize->setCurrentIndex(-1);
    cmbsize->setEnabled(false);
    chkup->setChecked(false);
    Label8->clear();
    lblSize->clear();
    splsize->setToolTip(kSizeTip);
    splnum->setToolTip(kDisabledTip);
    progress->setValue(0);
    current->setText(QStringLiteral("0/0"));
}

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

    if (!splsize->isReadOnly())
        setBackground(splsize, Background::Normal);
    if (!splnum->isReadOnly())
        setBackground(splnum, Background::Normal);
    setBackground(openfile, Background::Normal);
    setBackground(savefile, Background::Normal);

    const split::SplitInputs inputs{mode(), splsize->text(), splnum->text(), openfile->text(), savefile->text()};
    const split::CheckResult checked = split::checkRequest(inputs);
    if (checked.filesize) {
        plan = checked.plan;
        Label8->setText(split::sourceSizeText(*checked.filesize));
    }
    if (checked.refusal) {
        refuse(*checked.refusal);
        return;
    }

    if (m_prompts.message(this, split::text::kConfirmTitle, split::confirmText(plan), Prompts::Icon::Question,
                          Prompts::Buttons::YesNo) == Prompts::Answer::Yes) {
        split::SplitProgress steps;
        steps.starting = [this](qint64 part, qint64 count) {
            current->setText(QString::number(part) + QLatin1Char('/') + QString::number(count));
            if (part < count)
                progress->setValue(split::progressPercent(part, count));
        };
        steps.written = [this](qint64 part, qint64 count) {
            if (part == count) {
                progress->setValue(100);
                return;
            }
            // The one place a split lets the window system work: between parts, so the ticker moves and the
            // window answers during a long split instead of freezing.
            QCoreApplication::processEvents();
        };
        m_splitting = true;
        const std::optional<split::SplitOutcome> outcome =
            split::splitfile({plan, openfile->text(), savefile->text()}, steps);
        m_splitting = false;
        if (!outcome) {
            m_prompts.message(this, split::text::kSevereTitle, split::text::kSevere, Prompts::Icon::Error,
                              Prompts::Buttons::Ok);
            m_main.terminate(1);
            return;
        }
        partname = outcome->partname;
        sourcename = outcome->sourcename;
        m_folder = outcome->folder;

        m_prompts.message(this, split::text::kSuccessTitle, split::successText(plan.partcount, sourcename),
                          Prompts::Icon::Information, Prompts::Buttons::Ok);
        if (m_prompts.message(this, split::text::kOptionTitle, split::text::kOption, Prompts::Icon::Question,
                              Prompts::Buttons::YesNo) == Prompts::Answer::Yes &&
            !split::appendbatch(m_folder, partname, plan.partcount, sourcename)) {
            refuse(split::sourceFailure(openfile->text()));
            return;
        }
    }
    closeWindow();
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

void frmmain::setBackground(QLineEdit* box, Background background) {
    QPalette palette = box->palette();
    const QPalette standard = QApplication::palette(box);
    switch (background) {
    case Background::Normal:
        palette.setColor(QPalette::Base, standard.color(QPalette::Active, QPalette::Base));
        break;
    case Background::Locked:
        palette.setColor(QPalette::Base, standard.color(QPalette::Active, QPalette::Button));
        break;
    case Background::Marked:
        palette.setColor(QPalette::Base, QColor(255, 255, 0));
        break;
    }
    box->setPalette(palette);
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
    if (refusal.focus)
        box(*refusal.focus)->setFocus();
}
