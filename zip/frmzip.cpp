// SPDX-License-Identifier: MIT
#include "zip/frmzip.h"

#include "base/apperror.h"
#include "base/apptitle.h"
#include "base/backgroundrun.h"
#include "base/mainwindow.h"
#include "base/prompts.h"
#include "base/screen.h"
#include "base/ticker.h"
#include "workset/modgeneral.h"
#include "zip/collectfoldertree.h"
#include "zip/zipnames.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

namespace {

const QString kCaption = QStringLiteral("ZIP");

QFont designFont(const QString& family, double points, bool bold) {
    QFont font(family);
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

/// A caption of two lines: the designed text holds a run of blanks exactly where its line breaks ("Select
/// Source File          ( Which you want to Zip )" puts the part in brackets on a line of its own). With
/// the fonts of this system the blanks would fall elsewhere, so the caption is shown broken at that run;
/// its text stays the designed one.
class TwoLineCaption : public QLabel {
public:
    using QLabel::QLabel;

    /// The caption as shown: its longest run of blanks inside the text becomes a line break.
    QString shown() const {
        QString caption = text();
        qsizetype i = 0;
        while (i < caption.size() && caption.at(i) == QLatin1Char(' '))
            ++i; // the indent in front is not the break
        qsizetype bestAt = -1, bestLength = 1;
        while (i < caption.size()) {
            if (caption.at(i) != QLatin1Char(' ')) {
                ++i;
                continue;
            }
            qsizetype j = i;
            while (j < caption.size() && caption.at(j) == QLatin1Char(' '))
                ++j;
            if (j < caption.size() && j - i > bestLength) {
                bestAt = i;
                bestLength = j - i;
            }
            i = j;
        }
        if (bestAt < 0)
            return caption;
        return caption.left(bestAt) + QLatin1Char('\n') + caption.mid(bestAt + bestLength);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        // The frame alone: the label's own one-line text would show under the two lines drawn here.
        QFrame::paintEvent(event); // NOLINT(bugprone-parent-virtual-call)
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(palette().color(foregroundRole()));
        painter.drawText(contentsRect(), static_cast<int>(alignment()) | Qt::TextWordWrap, shown());
    }
};

/// The fonts that stand in for the designed one may run wider: the font shrinks until the two lines of the
/// caption fit its label.
void fitCaption(TwoLineCaption* label) {
    QFont font = label->font();
    while (font.pointSizeF() > 6.0) {
        const QRect needed = QFontMetrics(font).boundingRect(label->contentsRect(), Qt::TextWordWrap, label->shown());
        if (needed.height() <= label->height() && needed.width() <= label->width())
            break;
        font.setPointSizeF(font.pointSizeF() - 0.25);
    }
    label->setFont(font);
}

} // namespace

frmZip::frmZip(MainWindow& main)
    // A dialog of the main window: fixed border and a title bar without close, minimise or maximise, and
    // no task-bar entry of its own.
    : QWidget(main.window(),
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint)
    , m_main(main)
    , m_prompts(main.prompts()) {
    setObjectName(QStringLiteral("frmZip"));
    setWindowTitle(kCaption);
    setFixedSize(px(7200), px(2070));
    buildControls();
}

void frmZip::buildControls() {
    const QFont labelFont = designFont(QStringLiteral("MS Sans Serif"), 9.75, false);
    const QFont pickFont = designFont(QStringLiteral("MS Sans Serif"), 9.75, true);
    const QFont buttonFont = designFont(QStringLiteral("Courier New"), 12, true);

    auto label = [this](const char* name, const QString& caption, const QFont& font, QRect place) {
        auto* l = new TwoLineCaption(caption, this);
        l->setObjectName(QLatin1String(name));
        l->setFont(font);
        l->setGeometry(place);
        l->setWordWrap(true);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return l;
    };
    auto field = [this](const char* name, QRect place) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        e->setGeometry(place);
        e->setReadOnly(true); // filled by the folder pickers only
        return e;
    };
    auto picker = [&](const char* name, QRect place) {
        QLabel* l = label(name, QStringLiteral("...."), pickFont, place);
        l->setFrameStyle(QFrame::Box | QFrame::Plain);
        l->setAlignment(Qt::AlignCenter);
        l->setCursor(Qt::PointingHandCursor);
        l->installEventFilter(this);
        return l;
    };
    auto button = [&](const char* name, const char* caption, QRect place) {
        auto* b = new QPushButton(QLatin1String(caption), this);
        b->setObjectName(QLatin1String(name));
        b->setFont(buttonFont);
        b->setGeometry(place);
        return b;
    };

    Label2 = label("Label2", QStringLiteral("    Select Source File          ( Which you want to Zip )"), labelFont,
                   twipsRect(240, 120, 2295, 615));
    txtSource = field("txtSource", twipsRect(3000, 240, 3255, 375));
    Label3 = picker("Label3", twipsRect(6480, 240, 495, 375));
    Label1 =
        label("Label1", QStringLiteral("       Select Destination File            ( Where you want to create Zip )"),
              labelFont, twipsRect(0, 840, 2895, 615));
    fitCaption(static_cast<TwoLineCaption*>(Label2));
    fitCaption(static_cast<TwoLineCaption*>(Label1));
    txtDestination = field("txtDestination", twipsRect(3000, 960, 3255, 375));
    Label4 = picker("Label4", twipsRect(6480, 960, 495, 375));
    cmdZiping = button("cmdZiping", "Zip", twipsRect(2280, 1560, 1215, 375));
    cmdExit = button("cmdExit", "Exit", twipsRect(3720, 1560, 1215, 375));
    // Below the source and destination, left of the buttons: the one free corner of the designed dialog.
    chkPassword = new QCheckBox(QStringLiteral("Protect with a password"), this);
    chkPassword->setObjectName(QStringLiteral("chkPassword"));
    chkPassword->setGeometry(twipsRect(120, 1560, 2100, 375));
    connect(cmdZiping, &QPushButton::clicked, this, &frmZip::cmdZiping_Click);
    connect(cmdExit, &QPushButton::clicked, this, &frmZip::cmdExit_Click);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(100);
    connect(Timer1, &QTimer::timeout, this, &frmZip::Timer1_Timer);
}

void frmZip::open() {
    for (QLineEdit* field : {txtSource, txtDestination}) {
        field->clear();
        field->setPalette(QPalette()); // back to the inherited colours: no yellow left from the last showing
    }
    setWindowTitle(kCaption);
    Form_Load();
    Timer1->start();
    centreOnScreen(this);
    show();
    raise();
    activateWindow();
}

void frmZip::Form_Load() {
    setWindowTitle(ticker::startText(kCaption));
    if (m_main.listHasRows())
        txtSource->setText(m_main.workFolder());
}

void frmZip::Timer1_Timer() {
    setWindowTitle(ticker::step(windowTitle(), kCaption));
}

void frmZip::pickFolder(QLineEdit* field) {
    BrowseFolder(m_prompts, this, m_main.shared().selectedPath, QStringLiteral("Open Folder"));
    if (!m_main.shared().selectedPath.isEmpty()) {
        field->setText(m_main.shared().selectedPath);
        if (field == txtSource)
            m_sourcePicked = true;
    }
    m_main.shared().selectedPath.clear();
}

void frmZip::Label3_Click() {
    pickFolder(txtSource);
}

void frmZip::Label4_Click() {
    pickFolder(txtDestination);
}

void frmZip::say(const QString& text) {
    m_prompts.message(this, kAppTitle, text, Prompts::Icon::None, Prompts::Buttons::Ok);
}

void frmZip::cmdZiping_Click() {
    // A second press while this zip runs is ignored.
    if (m_main.background().busy())
        return;
    const QString source = txtSource->text();
    const QString destination = txtDestination->text();
    if (source.isEmpty() || destination.isEmpty()) {
        say(QStringLiteral("Please Insert All Fields..."));
        QLineEdit* refused = source.isEmpty() ? txtSource : txtDestination;
        QPalette palette = refused->palette();
        palette.setColor(QPalette::Base, QColor(255, 255, 0));
        refused->setPalette(palette);
        return;
    }
    // With files in the working set the work folder is zipped, whatever the source field shows; the
    // archive is still named after the source field.
    m_main.currentFolderLabel()->setText(m_main.listHasRows() ? m_main.workFolder() : source);
    const QString folder = m_main.currentFolderLabel()->text();
    const QString archive = zipnames::dialogArchive(destination, source);

    ZipFolderOptions options;
    bool declined = false;
    if (chkPassword->isChecked()) {
        options.encrypt = true;
        // Asked by the engine when it starts writing; the question itself is shown on the window's thread.
        options.password = [&] {
            const std::optional<QString> typed =
                m_main.background().onWindowThread<std::optional<QString>>([&] { return askNewPassword(); });
            declined = !typed;
            return typed.value_or(QString());
        };
    }
    try {
        QString messages;
        const int32_t code = m_main.background().run<int32_t>(this, m_main.shared().title, [&](const JobControl& job) {
            options.job = job;
            return zipFolderTree(archive, folder, messages, options);
        });
        // A cancelled zip leaves no archive and the dialog as a failed one does, unless the user was closing it.
        if (m_main.background().cancelled()) {
            if (m_closeAfterRun)
                unload();
            m_closeAfterRun = false;
            return;
        }
        if (code != 0) {
            // A password the user declined to give needs no box of its own.
            if (!declined)
                say(messages);
            return;
        }
        if (m_sourcePicked)
            say(zipnames::writtenArchive(archive) + QStringLiteral(" Created Successfully"));
        m_sourcePicked = false;
        unload();
    } catch (const AppError& e) {
        say(QString::number(e.number()) + QStringLiteral(" frmZip::cmdZiping_Click ") + e.description());
    }
}

std::optional<QString> frmZip::askNewPassword() {
    const QString title = m_main.shared().title;
    QString label = QStringLiteral("Password for the archive:");
    for (;;) {
        std::optional<QString> first = m_prompts.password(this, title, label);
        if (!first)
            return std::nullopt;
        if (first->isEmpty()) {
            label = QStringLiteral("The password cannot be empty. Password for the archive:");
            continue;
        }
        const std::optional<QString> second =
            m_prompts.password(this, title, QStringLiteral("The same password again:"));
        if (!second)
            return std::nullopt;
        if (*first == *second)
            return first;
        label = QStringLiteral("The two passwords were not the same. Password for the archive:");
    }
}

void frmZip::cmdExit_Click() {
    // Leaving while the zip runs would let New empty the folder being zipped.
    if (m_main.background().busy())
        return;
    unload();
}

void frmZip::unload() {
    Timer1->stop();
    m_main.window()->show();
    hide();
}

bool frmZip::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == Label3) {
            Label3_Click();
            return true;
        }
        if (watched == Label4) {
            Label4_Click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void frmZip::closeEvent(QCloseEvent* event) {
    // The dialog has no close button, but the window system can still close it (Alt+F4): leave the same
    // way as Exit, so the hidden main window comes back instead of the program running on unseen.
    event->ignore();
    if (m_main.background().busy()) {
        if (m_main.background().askToCancel(this, m_main.shared().title))
            m_closeAfterRun = true;
        return;
    }
    unload();
}
