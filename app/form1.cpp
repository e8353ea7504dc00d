// SPDX-License-Identifier: MIT
#include "app/form1.h"

#include "app/frmabout.h"
#include "app/startup.h"
#include "base/apperror.h"
#include "base/apptitle.h"
#include "base/prompts.h"
#include "base/screen.h"
#include "base/ticker.h"
#include "base/workfolder.h"
#include "splitter/frmmain.h"
#include "unzip/extractcommands.h"
#include "workset/dirlistbox.h"
#include "workset/imagelist.h"
#include "workset/opencommand.h"
#include "workset/worksetcommands.h"
#include "zip/frmzip.h"
#include "zip/zipupcommand.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDropEvent>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QUrl>
#include <cstdio>
#include <cstdlib>

namespace {

// One image of the toolbar's list: the key that buttons look it up by, the icon theme name tried
// first, and the style's standard pixmap used when the theme has no such icon.
struct ToolbarImage {
    const char* key;
    const char* themeName;
    QStyle::StandardPixmap fallback;
};

// The toolbar's image list: the fourteen keys, each drawn from the icon theme with a built-in fallback.
const ToolbarImage kToolbarImages[] = {
    {"Folder", "folder", QStyle::SP_DirIcon},
    {"split", "edit-cut", QStyle::SP_ArrowRight},
    {"Open", "document-open", QStyle::SP_DialogOpenButton},
    {"exit", "application-exit", QStyle::SP_DialogCloseButton},
    {"Delete", "edit-delete", QStyle::SP_TrashIcon},
    {"Export", "document-export", QStyle::SP_ArrowUp},
    {"New", "document-new", QStyle::SP_FileIcon},
    {"zip", "archive-insert", QStyle::SP_DriveHDIcon},
    {"order", "view-sort-ascending", QStyle::SP_ArrowDown},
    {"add", "list-add", QStyle::SP_FileDialogNewFolder},
    {"option", "configure", QStyle::SP_FileDialogDetailedView},
    {"info", "help-about", QStyle::SP_MessageBoxInformation},
    {"Extract", "archive-extract", QStyle::SP_DialogSaveButton},
    {"lt", "go-previous", QStyle::SP_ArrowLeft},
};

// One toolbar button. Toolbar1_ButtonClick also compares the caption to choose the command, so
// "SPlit" must be spelled the same in both places. imageKey names an entry of kToolbarImages.
struct ToolbarButton {
    const char* caption;
    const char* tooltip;
    const char* imageKey;
};

// In index order; the index is how the commands enable and disable them.
const ToolbarButton kToolbarButtons[] = {
    {"New", "Browse for  Output path ", "New"},
    {"Open", "open a Archive", "Open"},
    {"Add", "Add the file(s)", "add"},
    {"Delete", "Delete a file(s)", "Delete"},
    {"SPlit", "Split or  Compress the file(s)", "split"},
    {"Zip", "Compress the files", "zip"},
    {"Extract", "Extracting", "Extract"},
    {"Option", "Options", "option"},
    {"About", "About the author", "info"},
    {"Exit", "Press to Exit", "exit"},
};

// The default terminate. It flushes every open C stream, then ends the process with std::_Exit.
// That call runs no atexit handlers or static destructors and need not flush stdio itself, which
// is why the flush comes first.
void endProcess(int code) {
    std::fflush(nullptr);
    std::_Exit(code);
}

/// The hourglass for as long as a command runs, also when it ends with an error.
class WaitCursor {
public:
    explicit WaitCursor(QWidget* w)
        : m_w(w) {
        m_w->setCursor(Qt::WaitCursor);
    }
    ~WaitCursor() { m_w->setCursor(Qt::ArrowCursor); }

private:
    // Not owned: the widget must outlive the guard, as this window does in Toolbar1_ButtonClick.
    QWidget* m_w;
};

} // namespace

// Empty options fall back: the work folder to workfolder::defaultPath(), the help page to
// helpPageFor the program's folder, and a null terminate to endProcess. m_owner is built from
// m_workFolder, which is declared before it and so is already set.
Form1::Form1(Prompts& prompts, const Options& options, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , m_prompts(prompts)
    , m_workFolder(options.workFolder.isEmpty() ? workfolder::defaultPath() : options.workFolder)
    , m_helpPage(options.helpPage.isEmpty() ? helpPageFor(QCoreApplication::applicationDirPath()) : options.helpPage)
    , m_terminate(options.terminate ? options.terminate : endProcess)
    , m_owner(m_workFolder)
    , m_background(prompts) {
    m_shared.title = kAppTitle;
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(kAppTitle);
    // The designed outer size is kept as the client area, so the toolbar and the list are whole on screen.
    setFixedSize(px(6855), px(3045));
    buildList();
    buildHiddenControls();
    // buildToolbar reads width(), so it must run after setFixedSize. The window icon below needs
    // imgToolbar, which only buildToolbar fills.
    buildToolbar();
    // imgToolbar was just made by buildToolbar, so the icon here is the toolbar's zip image.
    setWindowIcon(imgToolbar ? QIcon(imgToolbar->image(imgToolbar->indexOf(QStringLiteral("zip")))) : QIcon());

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // Every 100 ms the title ticker takes one step; the timer is never stopped here.
    Timer1->setInterval(100);
    connect(Timer1, &QTimer::timeout, this, &Form1::Timer1_Timer);
    Timer1->start();

    // The commands are made after the build steps because the control pointers they receive are
    // still null before them.
    m_workset = std::make_unique<WorksetCommands>(
        *this, WorksetControls{ListView1, ImageList1, ImageList2, Picture1, Picture2});
    m_extract = std::make_unique<ExtractCommands>(*this, lblTempDir);
    // Open is given a callback that runs Command2_Click, the extraction's UnZip it, so m_extract
    // must already exist.
    m_open = std::make_unique<OpenCommand>(*this, *m_workset, dirSearchDirectory, [this] { Command2_Click(); });
    m_zipUp = std::make_unique<ZipUpCommand>(*this, lstFileName, options.zipUpArchive);

    // Form_Load runs last: it disables toolbar buttons, which must exist by now, and it may call
    // m_terminate, which is set by now.
    Form_Load();
}

Form1::~Form1() = default;

// The handlers keep their names; the commands do the work.
void Form1::AddList(const QString& path) {
    m_workset->AddList(path);
}
void Form1::new_Click() {
    m_workset->new_Click();
}
void Form1::add_Click() {
    m_workset->add_Click();
}
void Form1::delete_Click() {
    m_workset->delete_Click();
}
void Form1::Browse_Click() {
    m_open->Browse_Click();
}
void Form1::Search(const QString& folder) {
    m_open->Search(folder);
}
void Form1::openArchive(const QString& archive) {
    m_open->openArchive(archive);
}
void Form1::extract_ok() {
    m_extract->extract_ok();
}
void Form1::Command2_Click() {
    m_extract->Command2_Click();
}
void Form1::cmdUnzipFile_Click() {
    m_extract->cmdUnzipFile_Click();
}
void Form1::cmdZip_Click() {
    m_zipUp->cmdZip_Click();
}
void Form1::zip_Click() {
    m_zipUp->zip_Click();
}

void Form1::buildList() {
    ListView1 = new QTreeWidget(this);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setGeometry(twipsRect(120, 1080, 6615, 1815));
    ListView1->setColumnCount(6);
    ListView1->setHeaderLabels({QString(), QStringLiteral("File Name"), QStringLiteral("Size (kb)"),
                                QStringLiteral("Creation Time"), QStringLiteral("Index"), QString()});
    ListView1->header()->setMinimumSectionSize(0); // the icon column is narrower than the style's minimum
    // Widths of the six columns, in the units px() takes. The loop sets only the first five; the
    // sixth stays hidden.
    const int widths[] = {300, 2440, 1440, 1440, 950, 0};
    for (int c = 0; c < 5; ++c)
        ListView1->setColumnWidth(c, px(widths[c]));
    ListView1->setRootIsDecorated(false);
    ListView1->setUniformRowHeights(true);
    // Sorting stays off, so rows keep the order the commands insert them in.
    ListView1->setSortingEnabled(false);
    ListView1->setIconSize(QSize(16, 16));
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    // The designed columns are a few pixels wider than the list inside its frame: the Index column gives
    // up that room, and more when a vertical scroll bar comes, so no horizontal one appears.
    ListView1->header()->setStretchLastSection(true);
    ListView1->setColumnHidden(5, true); // the sixth column is designed zero wide
    ListView1->header()->setSectionsMovable(false);
    // Files dragged from a file manager onto the list are added as Add adds them.
    ListView1->viewport()->setAcceptDrops(true);
    // The filter goes on the viewport because a scroll area's drag and drop events are delivered
    // there. eventFilter compares against this same object.
    ListView1->viewport()->installEventFilter(this);
}

// DragEnter and DragMove are answered like Drop, because Qt delivers a Drop only to a target that
// accepted the drag. The same test is used for all three, so a drag that will be refused already
// shows as refused before release.
bool Form1::eventFilter(QObject* watched, QEvent* event) {
    if (watched != ListView1->viewport())
        return QWidget::eventFilter(watched, event);
    const auto type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
        return QWidget::eventFilter(watched, event);
    // QDragEnterEvent and QDragMoveEvent both derive from QDropEvent, so the cast holds for all
    // three types.
    auto* drop = static_cast<QDropEvent*>(event);
    // Dropping is Add: taken while Add can be pressed, and only for files on this machine.
    QStringList paths;
    for (const QUrl& url : drop->mimeData()->urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    // Button 3 is Add in the one-based order. A drag that carries only non-local URLs, such as web
    // links, gives an empty list and is refused. Returning true consumes the event in both
    // branches, so the tree's own drop handling never sees it.
    if (paths.isEmpty() || !toolbarButton(3)->isEnabled() || m_background.busy()) {
        drop->ignore();
        return true;
    }
    drop->acceptProposedAction();
    if (type == QEvent::Drop) {
        // Button 7 is Extract, which Form_Load disabled; it is enabled before the files go in.
        toolbarButton(7)->setEnabled(true);
        m_workset->addFiles(paths);
    }
    return true;
}

void Form1::buildHiddenControls() {
    // Below the visible area: holders of state and operations other commands use.
    auto hiddenLabel = [this](const char* name, const QString& caption, QRect place) {
        auto* label = new QLabel(caption, this);
        label->setObjectName(QLatin1String(name));
        label->setGeometry(place);
        return label;
    };
    // The two surfaces are sized in pixels, 16 and 32, the image sizes of ImageList1 and
    // ImageList2 made below. Only their positions go through px().
    Picture1 = hiddenLabel("Picture1", QString(), QRect(px(120), px(3990), 16, 16));
    Picture2 = hiddenLabel("Picture2", QString(), QRect(px(480), px(3990), 32, 32));
    for (QLabel* surface : {Picture1, Picture2}) {
        surface->setAutoFillBackground(true);
        surface->setBackgroundRole(QPalette::Window);
    }
    // Both labels start with the caption Label2. Form_Load clears them only once the work folder
    // is ready, so they keep it when preparation fails.
    lblTempDir = hiddenLabel("lblTempDir", QStringLiteral("Label2"), twipsRect(1200, 3990, 2000, 255));
    lblCurDir = hiddenLabel("lblCurDir", QStringLiteral("Label2"), twipsRect(3360, 3990, 2000, 255));

    dirSearchDirectory = new DirListBox(this);
    dirSearchDirectory->setObjectName(QStringLiteral("dirSearchDirectory"));
    dirSearchDirectory->setGeometry(twipsRect(120, 4440, 2000, 1000));

    lstFileName = new QTreeWidget(this);
    lstFileName->setObjectName(QStringLiteral("lstFileName"));
    lstFileName->setGeometry(twipsRect(2280, 4440, 3000, 1000));
    lstFileName->setHeaderLabels({QStringLiteral("Sr No"), QStringLiteral("File Name")});
    lstFileName->setRootIsDecorated(false);

    auto hiddenButton = [this](const char* name, const char* caption, QRect place) {
        auto* button = new QPushButton(QLatin1String(caption), this);
        button->setObjectName(QLatin1String(name));
        button->setGeometry(place);
        return button;
    };
    cmdZip = hiddenButton("cmdZip", "Zip Up", twipsRect(120, 5640, 1200, 375));
    Command2 = hiddenButton("Command2", "UnZip it", twipsRect(1440, 5640, 1200, 375));
    cmdUnzipFile = hiddenButton("cmdUnzipFile", "Unzip File", twipsRect(2760, 5640, 1200, 375));
    connect(cmdZip, &QPushButton::clicked, this, &Form1::cmdZip_Click);
    connect(Command2, &QPushButton::clicked, this, &Form1::Command2_Click);
    connect(cmdUnzipFile, &QPushButton::clicked, this, &Form1::cmdUnzipFile_Click);

    ImageList1 = new ImageList(QStringLiteral("ImageList1"), QSize(16, 16), this);
    ImageList2 = new ImageList(QStringLiteral("ImageList2"), QSize(32, 32), this);
}

void Form1::buildToolbar() {
    imgToolbar = new ImageList(QStringLiteral("imgToolbar"), QSize(16, 16), this);
    for (const ToolbarImage& image : kToolbarImages) {
        // When the theme has no icon of that name the result isNull(), and the style's standard
        // pixmap is used instead, so every key gets a 16x16 image.
        QIcon icon = QIcon::fromTheme(QLatin1String(image.themeName));
        if (icon.isNull())
            icon = style()->standardIcon(image.fallback);
        imgToolbar->add(QLatin1String(image.key), icon.pixmap(16, 16));
    }

    Toolbar1 = new QToolBar(this);
    Toolbar1->setObjectName(QStringLiteral("Toolbar1"));
    // The designed toolbar is wider than the window; the ten buttons are packed so that all of them fit.
    Toolbar1->setGeometry(QRect(px(60), px(120), width() - px(120), px(540)));
    Toolbar1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    Toolbar1->setIconSize(QSize(16, 16));
    Toolbar1->setMovable(false);
    Toolbar1->setFloatable(false);
    Toolbar1->setStyleSheet(QStringLiteral("QToolBar { spacing: 0px; padding: 0px; }"
                                           "QToolButton { padding: 0px 2px; margin: 0px; font-size: 8pt; }"));
    for (const ToolbarButton& b : kToolbarButtons) {
        // The image is looked up by the button's key, which must match a key added above exactly,
        // case included: "add", not "Add".
        QAction* action = Toolbar1->addAction(QIcon(imgToolbar->image(imgToolbar->indexOf(QLatin1String(b.imageKey)))),
                                              QLatin1String(b.caption));
        action->setObjectName(QLatin1String(b.caption));
        action->setToolTip(QLatin1String(b.tooltip));
    }
    // One handler serves all ten buttons and tells them apart by caption text.
    connect(Toolbar1, &QToolBar::actionTriggered, this, &Form1::Toolbar1_ButtonClick);
    // Button 10 is Exit. Marking its widget lets the input blocker pass its clicks during a run,
    // which is how Toolbar1_ButtonClick can offer to cancel the work.
    BackgroundRun::markAvailableDuringRun(Toolbar1->widgetForAction(toolbarButton(10)));
}

// Indices are one-based in kToolbarButtons' order: 1 is New and 10 is Exit. 0, or any number past
// the count, gives nullptr, so callers here pass only 1 to 10.
QAction* Form1::toolbarButton(int index) const {
    const QList<QAction*> actions = Toolbar1->actions();
    return index >= 1 && index <= actions.size() ? actions.at(index - 1) : nullptr;
}

bool Form1::listHasRows() const {
    return ListView1->topLevelItemCount() >= 1;
}

void Form1::terminate(int code) {
    m_terminate(code);
}

void Form1::Form_Load() {
    m_shared.successMessage = false;
    // Buttons 3, 4, 7 and 8 are Add, Delete, Extract and Option; they start disabled.
    for (int index : {3, 4, 7, 8})
        toolbarButton(index)->setEnabled(false);
    // One running copy owns the work folder; a second one would empty it under the first one's feet.
    if (!m_owner.claim()) {
        m_prompts.message(this, kAppTitle, kAppTitle + QStringLiteral(" is already running."), Prompts::Icon::None,
                          Prompts::Buttons::Ok);
        // If the terminate given in the options returns instead of ending the process, this return
        // keeps the rest of the load from running.
        m_terminate(1);
        return;
    }
    if (!workfolder::prepare(m_workFolder)) {
        m_prompts.message(this, kAppTitle,
                          QStringLiteral("The work folder %1 could not be made ready, so nothing can be added to the "
                                         "working set or opened.")
                              .arg(m_workFolder),
                          Prompts::Icon::None, Prompts::Buttons::Ok);
        // The window stays open with the buttons disabled as above, and the title keeps its plain
        // text.
        return;
    }
    lblTempDir->clear();
    lblCurDir->clear();
    // Timer1_Timer steps the title from whatever it currently shows, so this start text is where
    // the ticker begins.
    setWindowTitle(ticker::startText(kAppTitle));
}

void Form1::Timer1_Timer() {
    // The current title is the ticker's only state: each step reads it and writes the next one.
    setWindowTitle(ticker::step(windowTitle(), kAppTitle));
}

void Form1::Toolbar1_ButtonClick(QAction* button) {
    const QString caption = button->text();
    // While long work runs, only Exit is taken, and it asks first whether to cancel the work.
    if (m_background.busy()) {
        // A no to the question, or any other button, leaves the run and the window as they are.
        if (caption == QLatin1String("Exit") && m_background.askToCancel(this, kAppTitle))
            Form_Unload(1);
        return;
    }
    // Declared after the busy test, so only commands run here get the hourglass. Being a local, it
    // is reset whether the handler returns or throws.
    const WaitCursor hourglass(this);
    // An AppError numbered 53 from CGZipFiles::MakeZipFile shows as "53 CGZipFiles::MakeZipFile"
    // followed by its description.
    try {
        if (caption == QLatin1String("New")) {
            new_Click();
        } else if (caption == QLatin1String("Open")) {
            Browse_Click();
        } else if (caption == QLatin1String("Add")) {
            add_Click();
        } else if (caption == QLatin1String("Delete")) {
            delete_Click();
        } else if (caption == QLatin1String("SPlit")) {
            // The main window hides while the splitter or the zip dialog is open. frmAbout's timer
            // shows it again only when no other window is visible.
            setVisible(false);
            // Each of these windows is made on first use and then kept, so later clicks reopen the
            // same object.
            if (!m_frmmain)
                m_frmmain = std::make_unique<frmmain>(*this);
            m_frmmain->open();
        } else if (caption == QLatin1String("Zip")) {
            setVisible(false);
            if (!m_frmZip)
                m_frmZip = std::make_unique<frmZip>(*this);
            m_frmZip->open();
        } else if (caption == QLatin1String("Extract")) {
            extract_ok();
        } else if (caption == QLatin1String("About")) {
            if (!m_frmAbout)
                m_frmAbout = std::make_unique<frmAbout>(*this);
            // The about window is placed relative to the main window's outer frame, not its client
            // area.
            const QPoint corner = frameGeometry().topLeft();
            m_frmAbout->move(corner.x() + px(100), corner.y() + px(500));
            m_frmAbout->showAbout();
        } else if (caption == QLatin1String("Exit")) {
            // Exit passes 1, which Form_Unload does not read.
            Form_Unload(1);
        }
    } catch (const AppError& e) {
        // An error no command handled: say what it was rather than losing it.
        m_prompts.message(this, kAppTitle,
                          QString::number(e.number()) + QLatin1Char(' ') + e.source() + QLatin1Char(' ') +
                              e.description(),
                          Prompts::Icon::None, Prompts::Buttons::Ok);
    } catch (const std::exception& e) {
        // Other standard exceptions are shown by their what() text; anything not derived from
        // std::exception is not caught here.
        m_prompts.message(this, kAppTitle, QString::fromLocal8Bit(e.what()), Prompts::Icon::None, Prompts::Buttons::Ok);
    }
}

void Form1::Form_Unload(int /*cancel: exit cannot be refused*/) {
    // The folder is removed before ownership is released, so a second copy cannot claim it while
    // files remain. m_terminate comes last and, by default, does not return.
    workfolder::remove(m_workFolder);
    m_owner.release();
    m_terminate(0);
}

void Form1::closeEvent(QCloseEvent* event) {
    // Closing the window through the window system is Exit, after the question whether to cancel work
    // that is still running.
    if (!m_background.askToCancel(this, kAppTitle)) {
        // A no keeps the window open and the run going.
        event->ignore();
        return;
    }
    // With the default terminate the process ends inside Form_Unload, so accept is reached only
    // with a terminate that returns.
    Form_Unload(0);
    event->accept();
}
