// SPDX-License-Identifier: MIT
#include "app/frmabout.h"
#include "base/ticker.h"
#include "splitter/frmmain.h"
#include "support/form1fixture.h"
#include "support/testfiles.h"
#include "workset/imagelist.h"
#include "zip/frmzip.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

namespace {

// The program name; the ticker's start text is built from it, and the second-copy message begins
// with it.
const QString kName = "QUELDRA BANTO";

using MainWindow = Form1Fixture;

// The fixture has already built the form, so this test only reads the start state: the work folder
// exists, the title is the ticker's start text, Timer1 runs every 100 ms, all four working-set
// buttons are off, there is no success flag and both path labels are empty.
TEST_F(MainWindow, StartUpCreatesTheWorkFolderAndStartsTheTicker) {
    EXPECT_TRUE(QFileInfo(work).isDir());
    EXPECT_EQ(form->windowTitle(), ticker::startText(kName));
    EXPECT_TRUE(control<QTimer>("Timer1")->isActive());
    EXPECT_EQ(control<QTimer>("Timer1")->interval(), 100);
    EXPECT_EQ(workingSetButtons(), (std::vector<bool>{false, false, false, false}));
    EXPECT_FALSE(form->shared().successMessage);
    EXPECT_TRUE(control<QLabel>("lblCurDir")->text().isEmpty());
    EXPECT_TRUE(control<QLabel>("lblTempDir")->text().isEmpty());

    // Each call stands for one timer tick. Over 112 ticks the title must never be empty. It ends
    // as "O", and the next tick brings back the start text, so the animation starts over.
    for (int step = 1; step <= 112; ++step) {
        form->Timer1_Timer();
        ASSERT_FALSE(form->windowTitle().isEmpty()) << "step " << step;
    }
    EXPECT_EQ(form->windowTitle(), "O");
    form->Timer1_Timer();
    EXPECT_EQ(form->windowTitle(), ticker::startText(kName));
}

// makeForm builds a second window while the fixture's form still lives. The file written into the
// work folder must survive, so a second copy may not empty that folder before it refuses.
TEST_F(MainWindow, ASecondCopySaysSoAndTouchesNothing) {
    testfiles::write(work + "/mine.txt", "x");
    auto second = makeForm();
    EXPECT_EQ(prompts.messages(), QStringList{"QUELDRA BANTO is already running."});
    EXPECT_EQ(exitCode, 1);
    EXPECT_TRUE(QFileInfo::exists(work + "/mine.txt"));
}

// Destroying the form without Exit leaves the work folder behind, as a crashed run would. A new
// form must empty that folder without a message and keep it.
TEST_F(MainWindow, StartUpEmptiesWhatARunEndedWithoutExitLeft) {
    form.reset(); // ends without Exit: the work folder stays
    testfiles::write(work + "/stale.txt", "from the last run");
    form = makeForm();
    EXPECT_TRUE(prompts.messages().isEmpty());
    EXPECT_TRUE(QFileInfo(work).isDir());
    EXPECT_TRUE(testfiles::listTree(work).isEmpty());
    // The mask keeps the user, group and other permission bits of QFileDevice. The expected value
    // keeps only the owner's read, write and execute bits, so group and others get nothing.
    EXPECT_EQ(QFileInfo(work).permissions() & 0x0777, QFileDevice::Permissions(0x0700));
}

TEST_F(MainWindow, ToolbarHasTheTenButtonsWithTooltipsAndImages) {
    const QStringList captions = {"New", "Open", "Add", "Delete", "SPlit", "Zip", "Extract", "Option", "About", "Exit"};
    const QStringList tooltips = {"Browse for  Output path ",
                                  "open a Archive",
                                  "Add the file(s)",
                                  "Delete a file(s)",
                                  "Split or  Compress the file(s)",
                                  "Compress the files",
                                  "Extracting",
                                  "Options",
                                  "About the author",
                                  "Press to Exit"};
    ASSERT_EQ(control<QToolBar>("Toolbar1")->actions().size(), 10);
    form->show();
    QApplication::processEvents();
    // toolbarButton counts from 1, hence i + 1 against the 0-based caption and tooltip lists.
    for (int i = 0; i < 10; ++i) {
        QAction* action = form->toolbarButton(i + 1);
        EXPECT_EQ(action->text(), captions[i]);
        EXPECT_EQ(action->toolTip(), tooltips[i]);
        EXPECT_FALSE(action->icon().isNull()) << captions[i].toStdString();
        // Every button lies whole inside the fixed window: none is pushed into an overflow menu.
        QWidget* button = control<QToolBar>("Toolbar1")->widgetForAction(action);
        ASSERT_NE(button, nullptr) << captions[i].toStdString();
        EXPECT_TRUE(button->isVisible()) << captions[i].toStdString();
        // The button's rectangle in form coordinates, so it can be compared with form->rect().
        const QRect inWindow(button->mapTo(form.get(), QPoint(0, 0)), button->size());
        EXPECT_TRUE(form->rect().contains(inWindow)) << captions[i].toStdString();
    }
    // The image list's keys in their stored order, which is not the toolbar's order.
    EXPECT_EQ(control<ImageList>("imgToolbar")->keys(),
              (QStringList{"Folder", "split", "Open", "exit", "Delete", "Export", "New", "zip", "order", "add",
                           "option", "info", "Extract", "lt"}));
}

// Equal minimum and maximum sizes mean the window cannot be resized.
TEST_F(MainWindow, IsFixedWithoutWindowButtonsAndHidesItsHelperControls) {
    EXPECT_EQ(form->minimumSize(), form->maximumSize());
    const Qt::WindowFlags flags = form->windowFlags();
    EXPECT_FALSE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(list()->columnCount(), 6);
    EXPECT_EQ(list()->headerItem()->text(1), "File Name");
    EXPECT_EQ(list()->headerItem()->text(2), "Size (kb)");
    EXPECT_EQ(list()->headerItem()->text(3), "Creation Time");
    EXPECT_EQ(list()->headerItem()->text(4), "Index");
    // These helper controls exist but must sit at or below the form's height, so they are never in
    // view.
    for (const char* name : {"Picture1", "Picture2", "lblTempDir", "lblCurDir", "dirSearchDirectory", "lstFileName",
                             "cmdZip", "Command2", "cmdUnzipFile"}) {
        auto* w = form->findChild<QWidget*>(name);
        ASSERT_NE(w, nullptr) << name;
        EXPECT_GE(w->y(), form->height()) << name << " should lie below the visible area";
    }
    form->show();
    QApplication::processEvents();
    // The list is whole inside the window, without a horizontal scroll bar for its designed columns.
    EXPECT_TRUE(form->rect().contains(list()->geometry()));
    // A header no wider than the viewport means the designed columns need no horizontal scroll
    // bar.
    EXPECT_LE(list()->header()->length(), list()->viewport()->width());
}

TEST_F(MainWindow, SplitAndZipHideTheMainWindowAndShowTheirWindow) {
    form->show();
    click("SPlit");
    EXPECT_FALSE(form->isVisible());
    ASSERT_NE(form->splitterWindow(), nullptr);
    EXPECT_TRUE(form->splitterWindow()->isVisible());
    // After the command the cursor is back to the arrow.
    EXPECT_EQ(form->cursor().shape(), Qt::ArrowCursor);
    // The splitter is hidden and the form shown again, so the Zip half starts from the same state
    // as the SPlit half.
    form->splitterWindow()->hide();

    form->show();
    click("Zip");
    EXPECT_FALSE(form->isVisible());
    ASSERT_NE(form->zipDialog(), nullptr);
    EXPECT_TRUE(form->zipDialog()->isVisible());
    form->zipDialog()->hide();
}

TEST_F(MainWindow, AboutShowsBesideTheMainWindowAndHidesOnceAfterThreeSeconds) {
    testfiles::write(tmp.filePath("help.html"), "<html><body><h2>Help here</h2></body></html>");
    // The form is moved before it is shown, so its frame corner is known when About places its
    // window.
    form->move(200, 150);
    form->show();
    QApplication::processEvents();
    click("About");
    frmAbout* about = form->aboutWindow();
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->isVisible());
    EXPECT_TRUE(form->isVisible());
    // frameGeometry includes the title bar, so the About window's position is measured from the
    // outer corner.
    const QPoint corner = form->frameGeometry().topLeft();
    EXPECT_EQ(about->pos(), corner + QPoint(7, 33)); // 100 and 500 twips at 96 dpi
    EXPECT_TRUE(about->WebBrowser1->toPlainText().contains("Help here"));
    EXPECT_EQ(about->Timer1->interval(), 3000);
    EXPECT_TRUE(about->Timer1->isActive());

    // The tick hides the about window, shows the main window, and does not come again.
    form->hide();
    // The timer is stopped and the tick called by hand instead of waiting three seconds.
    about->Timer1->stop();
    about->Timer1_Timer();
    EXPECT_FALSE(about->isVisible());
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(about->Timer1->isActive());
}

// About is opened first and then SPlit hides the main window. The About tick must not show the
// main window while the splitter is up; the splitter's Command1_Click is what brings it back.
TEST_F(MainWindow, AboutsTimerLeavesTheMainWindowHiddenWhileTheSplitterShows) {
    form->show();
    click("About");
    click("SPlit");
    ASSERT_NE(form->splitterWindow(), nullptr);
    ASSERT_TRUE(form->splitterWindow()->isVisible());
    form->aboutWindow()->Timer1_Timer();
    EXPECT_FALSE(form->aboutWindow()->isVisible());
    EXPECT_FALSE(form->isVisible());
    form->splitterWindow()->Command1_Click();
    EXPECT_TRUE(form->isVisible());
}

TEST_F(MainWindow, OptionDoesNothingAndTheCursorComesBack) {
    // Index 8 is Option (the eighth caption). It is enabled by hand so the click reaches its
    // handler.
    form->toolbarButton(8)->setEnabled(true);
    click("Option");
    EXPECT_TRUE(prompts.asked().empty());
    EXPECT_EQ(form->cursor().shape(), Qt::ArrowCursor);
}

// One way of leaving the program. PrintTo gives gtest the name, so failures say which way was
// taken.
struct ExitPath {
    const char* name;
    std::function<void(Form1Fixture&)> leave;
    friend void PrintTo(const ExitPath& p, std::ostream* os) { *os << p.name; }
};

class MainWindowExit : public Form1Fixture, public ::testing::WithParamInterface<ExitPath> {};

TEST_P(MainWindowExit, RemovesTheWorkFolderTreeButNothingOutsideAndEnds) {
    const QString outside = tmp.filePath("outside");
    testfiles::write(outside + "/keep.txt", "keep");
    testfiles::write(work + "/docs/sub/a.txt", "a");
    // A link inside the work folder points outside it. Removal must delete the link, never what it
    // points to.
    ASSERT_TRUE(QFile::link(outside, work + "/docs/link"));
    GetParam().leave(*this);
    // 0 here, unlike the 1 of a refused second copy.
    EXPECT_EQ(exitCode, 0);
    EXPECT_FALSE(QFileInfo::exists(work));
    EXPECT_EQ(testfiles::read(outside + "/keep.txt"), "keep");
    EXPECT_TRUE(prompts.asked().empty());
}

INSTANTIATE_TEST_SUITE_P(Paths, MainWindowExit,
                         ::testing::Values(ExitPath{"Toolbar",
                                                    [](Form1Fixture& f) {
                                                        // The last of the ten actions is Exit.
                                                        f.control<QToolBar>("Toolbar1")->actions().last()->trigger();
                                                    }},
                                           ExitPath{"WindowSystem",
                                                    [](Form1Fixture& f) {
                                                        // Shown and then closed, as when the window system
                                                        // closes the window.
                                                        f.form->show();
                                                        f.form->close();
                                                    }}),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
