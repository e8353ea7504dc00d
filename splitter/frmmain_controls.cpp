// SPDX-License-Identifier: MIT
// The splitter window's designed controls: their places, captions, tooltips and the state they return to
// each time the window is shown.
#include "splitter/frmmain.h"

#include "base/mainwindow.h"
#include "base/screen.h"
#include "splitter/frmmain_design.h"

#include <QApplication>
#include <QComboBox>
#include <QFont>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QTimer>

using namespace splitter_design;

namespace {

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
    buildFileRows();
    buildSizeFrame();
    buildSizeLabels();
    buildButtons();
    buildHiddenControls();
    connectHandlers();
}

void frmmain::buildFileRows() {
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
}

void frmmain::buildSizeFrame() {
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
}

void frmmain::buildSizeLabels() {
    Label7 = label(this, "Label7", QStringLiteral("Total Size"), twipsRect(3600, 1320, 1215, 255));
    Label8 =
        label(this, "Label8", QString(), twipsRect(5040, 1320, 1935, 255), QStringLiteral("Source File size in bytes"));
    Label1 = label(this, "Label1", QStringLiteral("Size of One File"), twipsRect(3600, 1800, 2175, 255));
    lblSize = label(this, "lblSize", QString(), twipsRect(6000, 1800, 855, 255));
    // The designed label is narrow for a size such as "1,380.000"; a slightly smaller font keeps it whole.
    QFont small = lblSize->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    lblSize->setFont(small);
}

void frmmain::buildButtons() {
    cmddoit = control<QPushButton>(this, "cmddoit", twipsRect(1800, 2280, 1335, 285), QStringLiteral("SPLIT THE FILE"));
    cmddoit->setIcon(QIcon::fromTheme(QStringLiteral("edit-cut"), style()->standardIcon(QStyle::SP_DialogApplyButton)));
    Command1 =
        control<QPushButton>(this, "Command1", twipsRect(3480, 2280, 1575, 285), QStringLiteral("Exit From Splitter"));
    Command1->setIcon(
        QIcon::fromTheme(QStringLiteral("application-exit"), style()->standardIcon(QStyle::SP_DialogCloseButton)));
    Command1->setDefault(true);
    // Join sits in the free space left of the split button, in the same row, size and spacing, so the
    // designed controls keep their places.
    cmdjoin = control<QPushButton>(this, "cmdjoin", twipsRect(120, 2280, 1335, 285),
                                   QStringLiteral("Join the parts of a split file"));
    cmdjoin->setText(QStringLiteral("Join"));
    // Enter on a focused button presses that button; Enter anywhere else presses Command1 (keyPressEvent).
    for (QPushButton* b : {cmdopen, cmdsave, chkup, cmddoit, cmdjoin, Command1})
        b->setAutoDefault(true);
}

void frmmain::buildHiddenControls() {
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
}

void frmmain::connectHandlers() {
    connect(Timer2, &QTimer::timeout, this, &frmmain::Timer2_Timer);
    connect(chkup, &QPushButton::clicked, this, &frmmain::chkup_Click);
    connect(cmbsize, &QComboBox::activated, this, &frmmain::cmbsize_Click);
    connect(txtsize, &QLineEdit::textChanged, this, &frmmain::txtsize_Change);
    connect(splsize, &QLineEdit::textChanged, this, &frmmain::refreshSizeLabel);
    connect(cmdopen, &QPushButton::clicked, this, &frmmain::cmdopen_Click);
    connect(cmdsave, &QPushButton::clicked, this, &frmmain::cmdsave_Click);
    connect(cmddoit, &QPushButton::clicked, this, &frmmain::cmddoit_Click);
    connect(cmdjoin, &QPushButton::clicked, this, &frmmain::cmdjoin_Click);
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
