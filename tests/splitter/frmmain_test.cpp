// SPDX-License-Identifier: MIT
// The "SPLITTER" window driven as a user would: opened from the main window's toolbar, dialogs and message
// boxes answered by scripted prompts, keys and clicks sent to the named controls.
#include "app/form1.h"
#include "base/backgroundrun.h"
#include "base/twips.h"
#include "splitter/frmmain.h"
#include "splitter/splitplan.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <functional>
#include <gtest/gtest.h>
#include <map>

#include "support/form1fixture.h"
#include "support/scriptedprompts.h"
#include "support/testfiles.h"

namespace {

using Kind = ScriptedPrompts::Kind;

// The background that refusals give the boxes they blame, compared against each line edit's Base
// palette colour.
const QColor kYellow(255, 255, 0);

/// Scripted prompts that can act just before a message box with a given title is answered, as a user
/// might do something on disk while a box is open.
class HookedPrompts : public Prompts {
public:
    // Forwards every prompt to the scripted prompts, so the answers and the record of what was
    // asked stay in one place. Only message() can first run a hook.
    explicit HookedPrompts(ScriptedPrompts& scripted)
        : m_scripted(scripted) {}
    // Keyed by the exact title of a message box. The hook runs before the scripted answer is
    // taken, so the code that waits on the answer sees whatever the hook changed on disk.
    std::map<QString, std::function<void()>> beforeMessage;

    Answer message(QWidget* parent, const QString& title, const QString& text, Icon icon, Buttons buttons) override {
        if (const auto hook = beforeMessage.find(title); hook != beforeMessage.end())
            hook->second();
        return m_scripted.message(parent, title, text, icon, buttons);
    }
    QString openFile(QWidget* parent, const FileRequest& request) override {
        return m_scripted.openFile(parent, request);
    }
    QString saveFile(QWidget* parent, const FileRequest& request) override {
        return m_scripted.saveFile(parent, request);
    }
    QString chooseFolder(QWidget* parent, const QString& title) override {
        return m_scripted.chooseFolder(parent, title);
    }
    QStringList openFiles(QWidget* parent, const FileRequest& request) override {
        return m_scripted.openFiles(parent, request);
    }
    std::optional<QString> password(QWidget* parent, const QString& title, const QString& label) override {
        return m_scripted.password(parent, title, label);
    }

private:
    // Held by reference: the scripted prompts must outlive this object.
    ScriptedPrompts& m_scripted;
};

int px(int twips) {
    // Converts through the primary screen's logical DPI, so the twip figures in the tables below
    // compare with widget geometry in pixels.
    return twipsToPixels(twips, QGuiApplication::primaryScreen()->logicalDotsPerInch());
}

QColor base(const QLineEdit* box) {
    // The Base role is where the window shows both the yellow mark and the button-coloured look of
    // a read-only box.
    return box->palette().color(QPalette::Base);
}

/// The main window of the fixture, shown, with the splitter opened from its toolbar.
class SplitWindow : public Form1Fixture {
protected:
    void SetUp() override {
        // Set before the fixture builds the window, so numbers come out with a comma between
        // thousands and a dot before decimals, as in "1,380.000".
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        Form1Fixture::SetUp();
        form->show();
    }

    /// The toolbar's SPlit, as the user presses it.
    frmmain& openSplitter() {
        // Presses the toolbar action by its text. The splitter is then fetched from the main
        // window, and the same object comes back on each later press.
        click(QStringLiteral("SPlit"));
        frmmain* w = form->splitterWindow();
        EXPECT_NE(w, nullptr);
        return *w;
    }

    /// Types `text` into `box` in place of what it holds.
    static void retype(QLineEdit* box, const QString& text) {
        // Selecting all, then Delete, then typing sends real key events. The window then reacts as
        // it does to a user, which a plain setText() would not show.
        box->selectAll();
        QTest::keyClick(box, Qt::Key_Delete);
        QTest::keyClicks(box, text);
    }

    /// Source and destination chosen through the dialogs.
    void choose(frmmain& w, const QString& source, const QString& destination) {
        // Both answers are queued before either click, in the order the two dialogs are asked:
        // source first, then destination.
        prompts.answerOpenFile(source);
        prompts.answerSaveFile(destination);
        w.cmdopen->click();
        w.cmdsave->click();
    }

    // The last prompt of any kind, file dialogs included. The tests call it only after a message
    // box was the last thing asked.
    const ScriptedPrompts::Asked& lastMessage() const { return prompts.asked().back(); }
};

/// The same, with prompts that can act on disk just before a given message box is answered.
class SplitWindowHooked : public SplitWindow {
protected:
    // Builds the main window itself instead of calling the base SetUp, so that the window is given
    // the hooked prompts. It still uses the fixture's work folder, help page and exit code.
    void SetUp() override {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        Form1::Options options;
        options.workFolder = work;
        // A termination is recorded instead of ending the test process, so a severe error can be
        // checked through exitCode.
        options.terminate = [this](int code) { exitCode = code; };
        options.helpPage = tmp.filePath(QStringLiteral("help.html"));
        form = std::make_unique<Form1>(hooked, options);
        form->show();
    }
    // The window must go before the prompts it was given.
    void TearDown() override { form.reset(); }

    // Initialised from the base fixture's scripted prompts, which exist already because base
    // members are built first.
    HookedPrompts hooked{prompts};
};

} // namespace

// --- layout ---

struct ControlCase {
    const char* name;
    // Geometry in twips, converted with px() before comparing.
    int left, top, width, height;
    // A null caption stands for a picture button. An empty string stands for a control whose text
    // is empty.
    const char* caption; ///< shown text after load; nullptr: a picture instead of a caption
    const char* tooltip;
};

class SplitWindowLayout : public SplitWindow, public ::testing::WithParamInterface<ControlCase> {};

TEST_P(SplitWindowLayout, PlaceCaptionAndTooltip) {
    const ControlCase& c = GetParam();
    frmmain& w = openSplitter();
    // geometry() is relative to the parent widget, so controls placed inside a frame are checked
    // in the frame's coordinates.
    const QWidget* control = w.findChild<QWidget*>(QLatin1String(c.name));
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->geometry(), QRect(px(c.left), px(c.top), px(c.width), px(c.height)));
    EXPECT_EQ(control->toolTip(), QString::fromUtf8(c.tooltip));
    QString shown;
    if (auto* label = qobject_cast<const QLabel*>(control))
        shown = label->text();
    else if (auto* edit = qobject_cast<const QLineEdit*>(control))
        shown = edit->text();
    else if (auto* button = qobject_cast<const QPushButton*>(control)) {
        shown = button->text();
        // A button carries an icon exactly when its case gives no caption; "..." and "Join" must
        // show text without an icon.
        EXPECT_EQ(button->icon().isNull(), c.caption != nullptr);
    } else if (auto* combo = qobject_cast<const QComboBox*>(control))
        shown = combo->currentText();
    else if (auto* frame = qobject_cast<const QGroupBox*>(control))
        shown = frame->title();
    // Controls of any other type leave shown empty, so their case must give an empty or null
    // caption.
    EXPECT_EQ(shown, QString::fromUtf8(c.caption ? c.caption : ""));
}

INSTANTIATE_TEST_SUITE_P(
    Controls, SplitWindowLayout,
    ::testing::Values(ControlCase{"lblfname", 120, 240, 1635, 240, "Select Source File", ""},
                      ControlCase{"openfile", 2640, 120, 3495, 375, "", "Enter name with path of file to split"},
                      ControlCase{"cmdopen", 6360, 120, 495, 375, "...", "Open file to split"},
                      ControlCase{"lblsdf", 120, 720, 2250, 240, "Select Destination Folder", ""},
                      ControlCase{"savefile", 2640, 600, 3495, 375, "",
                                  "Enter name and path of splitted file for saving"},
                      ControlCase{"cmdsave", 6360, 600, 495, 375, "...", "Save splitted file as"},
                      ControlCase{"frasas", 120, 1080, 3255, 1095, "Size", ""},
                      ControlCase{"txtsize", 120, 360, 735, 285, "1380", ""},
                      ControlCase{"cmbusewhat", 1080, 360, 1935, 315, "KB", ""},
                      ControlCase{"cmbsize", 120, 720, 3015, 315, "", ""},
                      ControlCase{"chkup", 1800, 0, 1335, 255, "Presets", ""},
                      ControlCase{"Label7", 3600, 1320, 1215, 255, "Total Size", ""},
                      ControlCase{"Label8", 5040, 1320, 1935, 255, "No File Selected", "Source File size in bytes"},
                      ControlCase{"Label1", 3600, 1800, 2175, 255, "Size of One File", ""},
                      ControlCase{"lblSize", 6000, 1800, 855, 255, "1,380.000", ""},
                      ControlCase{"cmddoit", 1800, 2280, 1335, 285, nullptr, "SPLIT THE FILE"},
                      ControlCase{"Command1", 3480, 2280, 1575, 285, nullptr, "Exit From Splitter"},
                      // Added beside the designed controls: left of the split button, in its row, size and spacing.
                      ControlCase{"cmdjoin", 120, 2280, 1335, 285, "Join", "Join the parts of a split file"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(SplitWindow, HiddenControlsLieBelowTheVisibleArea) {
    frmmain& w = openSplitter();
    const std::map<QString, QString> tips{
        {"splsize", "Enter size of one part.Double Click for floppy size."},
        {"splnum", "Click to enable"},
        {"progress", "Splitted status"},
        {"current", "Currently processed part X of Y"},
    };
    for (const auto& [name, tip] : tips) {
        const QWidget* control = w.findChild<QWidget*>(name);
        ASSERT_NE(control, nullptr) << name.toStdString();
        // A control whose top lies at or below the window's height is out of sight while still
        // present, with its tooltip and limits.
        EXPECT_GE(control->y(), w.height()) << name.toStdString();
        EXPECT_EQ(control->toolTip(), tip) << name.toStdString();
    }
    // These limits cut what the size and number boxes take to 7 and 3 characters; see the size box
    // test for the cut.
    EXPECT_EQ(w.splsize->maxLength(), 7);
    EXPECT_EQ(w.splnum->maxLength(), 3);
}

TEST_F(SplitWindow, LoadStateAndTicker) {
    frmmain& w = openSplitter();
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.Command1->isDefault());
    EXPECT_FALSE(w.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(w.windowFlags().testFlag(Qt::WindowMinMaxButtonsHint));
    EXPECT_EQ(w.splsize->text(), QStringLiteral("1380"));
    EXPECT_FALSE(w.splsize->isReadOnly());
    EXPECT_TRUE(w.splnum->isReadOnly());
    // The read-only number box takes the window's button colour as its background, so it looks
    // inactive.
    EXPECT_EQ(base(w.splnum), w.palette().color(QPalette::Button));
    EXPECT_EQ(w.current->text(), QStringLiteral("0/0"));
    EXPECT_EQ(w.cmbusewhat->count(), 1);
    EXPECT_EQ(w.cmbsize->count(), 5);
    EXPECT_FALSE(w.cmbsize->isEnabled());
    EXPECT_TRUE(w.Timer2->isActive());
    EXPECT_EQ(w.Timer2->interval(), 100);

    // The ticker starts from 100 spaces before "SPLITTER", 108 characters in all.
    const QString start = QString(100, QLatin1Char(' ')) + QStringLiteral("SPLITTER");
    EXPECT_EQ(w.windowTitle(), start);
    for (int i = 0; i < 100; ++i)
        w.Timer2_Timer();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("SPLITTER"));
    for (int i = 0; i < 7; ++i)
        w.Timer2_Timer();
    // Seven more ticks leave the last character alone: 107 ticks drop 107 of the 108.
    EXPECT_EQ(w.windowTitle(), QStringLiteral("R"));
    w.Timer2_Timer();
    // The 108th tick would leave nothing, and the title starts over from the spaced text instead.
    EXPECT_EQ(w.windowTitle(), start);
}

// --- leaving the window ---

class SplitWindowEnter : public SplitWindow, public ::testing::WithParamInterface<const char*> {};

TEST_P(SplitWindowEnter, ClosesTheSplitter) {
    frmmain& w = openSplitter();
    QWidget* box = w.findChild<QWidget*>(QLatin1String(GetParam()));
    ASSERT_NE(box, nullptr);
    // Return is sent to the named box and must close the splitter, whichever box has it, the combo
    // box included.
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(w.Timer2->isActive());
    // An editable combo box inserts its text on Return by default; the single "KB" entry must stay
    // alone.
    EXPECT_EQ(w.cmbusewhat->count(), 1) << "Enter must not add to the unit list";
}

INSTANTIATE_TEST_SUITE_P(Boxes, SplitWindowEnter, ::testing::Values("openfile", "savefile", "txtsize", "cmbusewhat"),
                         [](const auto& row) { return std::string(row.param); });

TEST_F(SplitWindow, ClosingThroughTheWindowSystemShowsTheMainWindow) {
    frmmain& w = openSplitter();
    // close() returns true only when the close event is accepted; the splitter then hands back to
    // the main window.
    EXPECT_TRUE(w.close());
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(form->isVisible());
}

// --- the boxes and dialogs ---

TEST_F(SplitWindow, CancelledDialogsEmptyTheBoxes) {
    frmmain& w = openSplitter();
    w.openfile->setText(QStringLiteral("typed"));
    w.savefile->setText(QStringLiteral("typed"));
    // Empty answers stand for cancelled dialogs. The boxes are then emptied rather than keeping
    // what was typed in them.
    choose(w, QString(), QString());
    EXPECT_EQ(w.openfile->text(), QString());
    EXPECT_EQ(w.savefile->text(), QString());
    EXPECT_EQ(w.Label8->text(), QStringLiteral("No File Selected"));
    // Both dialogs went through the same "opnsav" request, told apart only by their titles.
    ASSERT_EQ(prompts.asked().size(), 2u);
    EXPECT_EQ(prompts.asked()[0].dialog, QStringLiteral("opnsav"));
    EXPECT_EQ(prompts.asked()[0].title, QStringLiteral("SPLITTER - Select file to split..."));
    EXPECT_EQ(prompts.asked()[1].dialog, QStringLiteral("opnsav"));
    EXPECT_EQ(prompts.asked()[1].title, QStringLiteral("SPLITTER - Save splitted files as..."));
}

TEST_F(SplitWindow, ChosenSourceShowsItsSizeInKilobytes) {
    frmmain& w = openSplitter();
    testfiles::write(tmp.filePath("small.bin"), QByteArray(1536, 'x'));
    prompts.answerOpenFile(tmp.filePath("small.bin"));
    w.cmdopen->click();
    EXPECT_EQ(w.openfile->text(), tmp.filePath("small.bin"));
    // 1536 bytes are 1536 / 1024 = 1.5 KB, shown with three decimals.
    EXPECT_EQ(w.Label8->text(), QStringLiteral("1.500 KBytes"));
}

TEST_F(SplitWindow, PresetsSwapTheControlsAndSetThePartSize) {
    frmmain& w = openSplitter();
    // Checking Presets moves the size source to the list: the typed size box and the unit list are
    // disabled.
    QTest::mouseClick(w.chkup, Qt::LeftButton);
    EXPECT_TRUE(w.chkup->isChecked());
    EXPECT_TRUE(w.cmbsize->isEnabled());
    EXPECT_FALSE(w.cmbusewhat->isEnabled());
    EXPECT_FALSE(w.txtsize->isEnabled());

    // Down four times from no choice: 720 KB, 1 MB, 1.2 MB, 1.44 MB.
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(w.cmbsize, Qt::Key_Down);
    // The list starts with nothing chosen (index -1). Four Down keys reach index 3, the fourth of
    // its five entries.
    EXPECT_EQ(w.cmbsize->currentText(), QStringLiteral("1.44 MB"));
    EXPECT_EQ(w.splsize->text(), QStringLiteral("1440"));
    // The preset is stored in kilobytes, 1440, and shown with grouping and three decimals.
    EXPECT_EQ(w.lblSize->text(), QStringLiteral("1,440.000"));

    QTest::mouseClick(w.chkup, Qt::LeftButton);
    EXPECT_FALSE(w.cmbsize->isEnabled());
    EXPECT_TRUE(w.cmbusewhat->isEnabled());
    EXPECT_TRUE(w.txtsize->isEnabled());
    // Unchecking hands control back to the size box but keeps the part size the preset set.
    EXPECT_EQ(w.splsize->text(), QStringLiteral("1440"));
}

TEST_F(SplitWindow, SizeBoxFeedsThePartSize) {
    frmmain& w = openSplitter();
    retype(w.txtsize, QStringLiteral("123456789"));
    // The size box takes all nine digits; the part size box cuts them to its 7-character limit.
    EXPECT_EQ(w.splsize->text(), QStringLiteral("1234567")) << "cut to 7 characters";
    EXPECT_EQ(w.lblSize->text(), QStringLiteral("1,234,567.000"));
    retype(w.txtsize, QStringLiteral("1.5"));
    // A size with a decimal point leaves the shown size empty instead of a rounded number.
    EXPECT_EQ(w.lblSize->text(), QString());
}

TEST_F(SplitWindow, HiddenModeBoxesSwitchByClicks) {
    frmmain& w = openSplitter();
    // A click on the read-only number box swaps the modes: the size box is emptied, greyed and set
    // read-only, and the number box opens for typing.
    QTest::mouseClick(w.splnum, Qt::LeftButton);
    EXPECT_TRUE(w.splsize->isReadOnly());
    EXPECT_EQ(w.splsize->text(), QString());
    EXPECT_EQ(w.splsize->toolTip(), QStringLiteral("Click to enable"));
    EXPECT_EQ(base(w.splsize), w.palette().color(QPalette::Button));
    EXPECT_FALSE(w.splnum->isReadOnly());
    EXPECT_EQ(w.splnum->toolTip(), QStringLiteral("Enter the number of parts to split in"));

    // By number: 1001 bytes in 2 parts of 500 and 501 bytes.
    const QByteArray source = testfiles::pattern(1001);
    testfiles::write(tmp.filePath("in.bin"), source);
    // 1001 bytes split by number into 2 parts give 1001 / 2 = 500 for the first part and the
    // remaining 501 for the last.
    choose(w, tmp.filePath("in.bin"), tmp.filePath("n"));
    QTest::keyClicks(w.splnum, QStringLiteral("2"));
    // Yes to the split confirmation, No to the delete-after-joining option.
    prompts.answerYes();
    prompts.answerNo();
    w.cmddoit->click();
    EXPECT_TRUE(prompts.messages().at(0).startsWith(QStringLiteral("File will be split in 2 parts.")));
    // The parts are compared byte for byte: left(500) for part 0, and the rest, 501 bytes, for
    // part 1.
    EXPECT_TRUE(testfiles::read(tmp.filePath("n.0")) == source.left(500));
    EXPECT_TRUE(testfiles::read(tmp.filePath("n.1")) == source.mid(500));

    // The split closed the window, so it is opened again from the toolbar before switching back.
    frmmain& again = openSplitter();
    QTest::mouseClick(again.splnum, Qt::LeftButton);
    QTest::mouseClick(again.splsize, Qt::LeftButton);
    EXPECT_FALSE(again.splsize->isReadOnly());
    EXPECT_TRUE(again.splnum->isReadOnly());
    EXPECT_EQ(again.splnum->toolTip(), QStringLiteral("Click to enable"));
    again.splsize->setText(QStringLiteral("5"));
    // A double click on the size box restores the 1380 KB default, whatever it held.
    QTest::mouseDClick(again.splsize, Qt::LeftButton);
    EXPECT_EQ(again.splsize->text(), QStringLiteral("1380"));
}

// --- the split command ---

TEST_F(SplitWindow, NewUserSplitsAnnualReport) {
    // 3000320 bytes are exactly 2930 KB. With 1380 KB parts: 1380 + 1380 = 2760, leaving 170 KB
    // for a third part.
    const QByteArray source = testfiles::pattern(3000320, 5);
    testfiles::write(tmp.filePath("docs/annual report.doc"), source);
    // The destination folder exists beforehand; the split writes into it and does not create it.
    QDir().mkpath(tmp.filePath("backup"));

    frmmain& w = openSplitter();
    choose(w, tmp.filePath("docs/annual report.doc"), tmp.filePath("backup/rep"));
    retype(w.txtsize, QStringLiteral("1380"));
    prompts.answerYes(); // split
    prompts.answerYes(); // delete the parts after joining
    w.cmddoit->click();

    const std::vector<ScriptedPrompts::Asked>& asked = prompts.asked();
    // Five prompts: the two file dialogs, the confirmation, the report and the question about
    // deleting parts.
    ASSERT_EQ(asked.size(), 5u);
    EXPECT_EQ(asked[2].title, QStringLiteral("SPLITTER - Split Confirm"));
    EXPECT_EQ(asked[2].icon, Prompts::Icon::Question);
    EXPECT_EQ(asked[2].buttons, Prompts::Buttons::YesNo);
    EXPECT_EQ(asked[2].text, QStringLiteral("File will be split in 3 parts.\r\n"
                                            "All parts (except last) will be of 1,380.000 KBytes\r\n"
                                            "Last part will be of 170.000 KBytes\r\n\r\n"
                                            "PROCEED FOR SPLITTING ?"));
    EXPECT_EQ(asked[3].title, QStringLiteral("SPLITTER - File Splitted"));
    EXPECT_EQ(asked[3].icon, Prompts::Icon::Information);
    // The space in the source name becomes an underscore in the batch file's name, as sourcename
    // also shows.
    EXPECT_EQ(asked[3].text, QStringLiteral("Specified file splitted in 3 parts.Batch file 'annual_report.doc.bat' "
                                            "created.\r\nTo join all the parts just double click on the batch file."));
    EXPECT_EQ(asked[4].title, QStringLiteral("SPLITTER - Option"));
    EXPECT_EQ(asked[4].icon, Prompts::Icon::Question);
    EXPECT_EQ(asked[4].buttons, Prompts::Buttons::YesNo);
    EXPECT_EQ(asked[4].text, QStringLiteral("To append the just created batch file with the option:"
                                            "'DELETE ALL THE PARTS AFTER JOINING ?' Click YES."));

    EXPECT_EQ(testfiles::listTree(tmp.filePath("backup")),
              (QStringList{"annual_report.doc.bat", "annual_report.doc.sh", "rep.0", "rep.1", "rep.2", "rep.sha256"}));
    // The last part holds 170 KB: 170 × 1024 = 174080 bytes.
    EXPECT_EQ(QFileInfo(tmp.filePath("backup/rep.2")).size(), 174080);
    EXPECT_EQ(w.current->text(), QStringLiteral("3/3"));
    // The counter and the bar stay at their final values after the window closes.
    EXPECT_EQ(w.progress->value(), 100);
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(w.partname, QStringLiteral("rep"));
    EXPECT_EQ(w.sourcename, QStringLiteral("annual_report.doc"));

    // Runs the shell script the split wrote, with no arguments; it must exit with 0.
    EXPECT_EQ(QProcess::execute(tmp.filePath("backup/annual_report.doc.sh"), {}), 0);
    EXPECT_TRUE(testfiles::read(tmp.filePath("backup/annual_report.doc")) == source);
    // Because of the Yes to the option, the parts, the list and the script itself are gone after
    // joining. Only the joined file and the batch file are left.
    EXPECT_EQ(testfiles::listTree(tmp.filePath("backup")), (QStringList{"annual_report.doc", "annual_report.doc.bat"}));
}

TEST_F(SplitWindow, ReopenedAfterASplitShowsTheDesignedState) {
    testfiles::write(tmp.filePath("s.bin"), testfiles::pattern(5000));
    frmmain& w = openSplitter();
    choose(w, tmp.filePath("s.bin"), tmp.filePath("p"));
    // 5000 bytes in 2 KB parts: 2048 + 2048 + 904, three parts. Presets is checked afterwards with
    // no preset chosen, so the split still uses 2 KB.
    retype(w.txtsize, QStringLiteral("2"));
    QTest::mouseClick(w.chkup, Qt::LeftButton);
    prompts.answerYes();
    prompts.answerNo();
    w.cmddoit->click();
    ASSERT_FALSE(w.isVisible());

    frmmain& again = openSplitter();
    // Reopening gives the same window object, reset to its designed state.
    EXPECT_EQ(&again, &w);
    EXPECT_TRUE(again.isVisible());
    EXPECT_EQ(again.txtsize->text(), QStringLiteral("1380"));
    EXPECT_TRUE(again.txtsize->isEnabled());
    EXPECT_EQ(again.splsize->text(), QStringLiteral("1380"));
    EXPECT_EQ(again.openfile->text(), QString());
    EXPECT_EQ(again.savefile->text(), QString());
    EXPECT_EQ(again.Label8->text(), QStringLiteral("No File Selected"));
    EXPECT_FALSE(again.chkup->isChecked());
    EXPECT_FALSE(again.cmbsize->isEnabled());
    EXPECT_EQ(again.cmbsize->currentIndex(), -1);
    EXPECT_EQ(again.cmbusewhat->count(), 1);
    EXPECT_EQ(again.current->text(), QStringLiteral("0/0"));
    EXPECT_EQ(again.progress->value(), 0);
    // The plan and the names stay from the last split.
    EXPECT_EQ(again.plan.partcount, 3);
    EXPECT_EQ(again.partname, QStringLiteral("p"));
}

TEST_F(SplitWindow, RefusalShowsMarksAndFocuses) {
    // 3000 bytes are 3000 / 1024 = 2.9296875 KB.
    testfiles::write(tmp.filePath("small.bin"), QByteArray(3000, 'x'));
    frmmain& w = openSplitter();
    choose(w, tmp.filePath("small.bin"), tmp.filePath("p"));
    retype(w.txtsize, QStringLiteral("4"));
    w.cmddoit->click();

    const ScriptedPrompts::Asked& refusal = lastMessage();
    EXPECT_EQ(refusal.title, QStringLiteral("SPLITTER - Error"));
    EXPECT_EQ(refusal.icon, Prompts::Icon::Error);
    EXPECT_EQ(refusal.buttons, Prompts::Buttons::Ok);
    // The refusal states the source in whole kilobytes, 2.000, while the label shows 2.930. A 4 KB
    // part is larger than the source, so there is nothing to split.
    EXPECT_EQ(refusal.text, QStringLiteral("Size of source file is 2.000 KBytes\r\n"
                                           "Size of one part specified for splitting is 4 KBytes\r\n"
                                           "SPLITTING CAN NOT BE DONE."));
    // The refusal blames the size, both where it is held and where it was typed, and the source;
    // the destination is left plain.
    EXPECT_EQ(base(w.splsize), kYellow);
    EXPECT_EQ(base(w.txtsize), kYellow);
    EXPECT_EQ(base(w.openfile), kYellow);
    EXPECT_NE(base(w.savefile), kYellow);
    EXPECT_EQ(w.focusWidget(), w.txtsize);
    EXPECT_EQ(w.Label8->text(), QStringLiteral("2.930 KBytes"));
    EXPECT_TRUE(w.isVisible());

    // The next press clears the marks first; an empty destination marks only its own box.
    w.savefile->clear();
    w.cmddoit->click();
    EXPECT_EQ(lastMessage().text, QStringLiteral("Enter the name of the file to save the split file."));
    EXPECT_NE(base(w.splsize), kYellow);
    EXPECT_NE(base(w.openfile), kYellow);
    EXPECT_EQ(base(w.savefile), kYellow);
    EXPECT_EQ(w.focusWidget(), w.savefile);
    // Neither refused press may leave any "p." part behind.
    EXPECT_EQ(testfiles::listTree(tmp.path()).filter(QStringLiteral("p.")), QStringList());
}

TEST_F(SplitWindow, UntouchedSizeBoxSplitsIn1380KParts) {
    // The size box shows the 1380 KB that the part size held below the window has; answering No writes nothing.
    testfiles::write(tmp.filePath("in/s.bin"), QByteArray(3000320, 'x'));
    QDir().mkpath(tmp.filePath("out"));
    frmmain& w = openSplitter();
    EXPECT_EQ(w.txtsize->text(), QStringLiteral("1380"));
    EXPECT_EQ(w.lblSize->text(), QStringLiteral("1,380.000"));
    choose(w, tmp.filePath("in/s.bin"), tmp.filePath("out/p"));
    // No to the confirmation: nothing is written, yet the window closes as after a split.
    prompts.answerNo();
    w.cmddoit->click();
    // Only the confirmation was asked: no report and no option question follow a No.
    ASSERT_EQ(prompts.messages().size(), 1);
    EXPECT_TRUE(prompts.messages().at(0).startsWith(
        QStringLiteral("File will be split in 3 parts.\r\nAll parts (except last) will be of 1,380.000 KBytes")));
    EXPECT_EQ(testfiles::listTree(tmp.filePath("out")), QStringList());
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(form->isVisible());
}

TEST_F(SplitWindow, CancelledSplitRemovesItsPartsAndKeepsTheWindow) {
    testfiles::write(tmp.filePath("in/s.bin"), QByteArray(3000320, 'x'));
    QDir().mkpath(tmp.filePath("out"));
    frmmain& w = openSplitter();
    choose(w, tmp.filePath("in/s.bin"), tmp.filePath("out/p"));
    prompts.answerYes();
    // Cancelled once the second part has begun: the first is complete on disk by then.
    form->background().onProgressReported = [&](const Progress& p) {
        if (p.filesDone >= 1)
            form->background().cancel();
    };
    w.cmddoit->click();
    // Cleared so the hook cannot fire in a later run on the same background runner.
    form->background().onProgressReported = nullptr;
    EXPECT_EQ(prompts.messages().size(), 1); // the confirmation alone
    // The cancelled split removes the part it had completed, so the destination ends empty.
    EXPECT_EQ(testfiles::listTree(tmp.filePath("out")), QStringList());
    EXPECT_TRUE(w.isVisible());
    // A cancel is not an error: the termination callback is never called.
    EXPECT_EQ(exitCode, std::nullopt);
}

TEST_F(SplitWindow, UnwritableTargetIsASevereError) {
    testfiles::write(tmp.filePath("s.bin"), testfiles::pattern(5000));
    testfiles::write(tmp.filePath("plain")); // a regular file: nothing can be created below it, even by root
    frmmain& w = openSplitter();
    // The destination's folder is a regular file, so creating the first part fails whatever the
    // permissions.
    choose(w, tmp.filePath("s.bin"), tmp.filePath("plain/p"));
    retype(w.txtsize, QStringLiteral("2"));
    prompts.answerYes();
    w.cmddoit->click();

    // The confirmation, then the severe error; no report comes between them.
    ASSERT_EQ(prompts.messages().size(), 2);
    EXPECT_EQ(lastMessage().title, QStringLiteral("SPLITTER - Severe Error"));
    EXPECT_EQ(lastMessage().icon, Prompts::Icon::Error);
    EXPECT_EQ(lastMessage().buttons, Prompts::Buttons::Ok);
    EXPECT_EQ(lastMessage().text, QStringLiteral("Unexpected Error while splitting. Application will close."));
    // The severe error ends the application through the termination callback with code 1.
    EXPECT_EQ(exitCode, 1);
}

TEST_F(SplitWindowHooked, FailedAppendIsReportedAgainstTheSource) {
    testfiles::write(tmp.filePath("s.bin"), testfiles::pattern(5000));
    frmmain& w = openSplitter();
    choose(w, tmp.filePath("s.bin"), tmp.filePath("p"));
    retype(w.txtsize, QStringLiteral("2"));
    // While the option is asked, the batch file is replaced by a folder: appending to it must fail.
    hooked.beforeMessage[QStringLiteral("SPLITTER - Option")] = [this] {
        QFile::remove(tmp.filePath("s.bin.bat"));
        QDir().mkdir(tmp.filePath("s.bin.bat"));
    };
    // Yes to the split, then Yes to the option, which leads to the failing append.
    prompts.answerYes();
    prompts.answerYes();
    w.cmddoit->click();

    EXPECT_EQ(lastMessage().title, QStringLiteral("SPLITTER - Error"));
    // The failure is reported against the source path, and the source box is the one marked and
    // focused.
    EXPECT_EQ(lastMessage().text, QStringLiteral("File '") + tmp.filePath("s.bin") +
                                      QStringLiteral("' not found or some unexpected error."));
    EXPECT_EQ(base(w.openfile), kYellow);
    EXPECT_EQ(w.focusWidget(), w.openfile);
    EXPECT_TRUE(w.isVisible());
    // Unlike a finished split, the splitter stays open and the main window stays hidden.
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(exitCode.has_value());
}

TEST_F(SplitWindow, SecondPressDuringASplitIsIgnored) {
    testfiles::write(tmp.filePath("s.bin"), testfiles::pattern(5000));
    frmmain& w = openSplitter();
    choose(w, tmp.filePath("s.bin"), tmp.filePath("p"));
    retype(w.txtsize, QStringLiteral("2"));
    prompts.answerYes();
    prompts.answerNo();
    // Delivered where the split lets events through, between its parts: it must not start a second split,
    // which would ask for a second confirmation.
    int presses = 0;
    // Counts every click, the queued one included, to prove that it really reached the button.
    QObject::connect(w.cmddoit, &QPushButton::clicked, [&presses] { ++presses; });
    // The queued click is only delivered once events are processed, and the direct click below
    // only processes them while its split runs.
    QMetaObject::invokeMethod(w.cmddoit, &QPushButton::click, Qt::QueuedConnection);
    w.cmddoit->click();
    EXPECT_EQ(presses, 2) << "the queued press was delivered during the split";
    // Three messages: one confirmation, one report, one option question. A second split would have
    // asked another confirmation.
    EXPECT_EQ(prompts.messages().size(), 3);
    EXPECT_EQ(testfiles::listTree(tmp.path()).filter(QRegularExpression(QStringLiteral("^p\\."))),
              (QStringList{"p.0", "p.1", "p.2", "p.sha256"}));
}

// --- refusals about the size are seen where the size was typed ---

struct SizeRefusal {
    const char* name;
    const char* typed;
    // Checking Presets after typing disables the size box that holds the bad value.
    bool presets; ///< Presets pressed after typing: the size box is disabled
    const char* message;
};

class SplitWindowSizeRefusal : public SplitWindow, public ::testing::WithParamInterface<SizeRefusal> {};

TEST_P(SplitWindowSizeRefusal, MarksAndFocusesTheVisibleBox) {
    const SizeRefusal& c = GetParam();
    testfiles::write(tmp.filePath("s.bin"), testfiles::pattern(5000));
    frmmain& w = openSplitter();
    choose(w, tmp.filePath("s.bin"), tmp.filePath("p"));
    retype(w.txtsize, QString::fromUtf8(c.typed));
    if (c.presets)
        QTest::mouseClick(w.chkup, Qt::LeftButton);
    w.cmddoit->click();

    EXPECT_EQ(lastMessage().title, QStringLiteral("SPLITTER - Error"));
    EXPECT_EQ(lastMessage().text, QString::fromUtf8(c.message));
    // The hidden part size box is marked in every case, whichever box the user sees.
    EXPECT_EQ(base(w.splsize), kYellow);
    if (c.presets) {
        // The disabled box is left alone; the presets list the size now comes from takes the focus.
        EXPECT_NE(base(w.txtsize), kYellow);
        // The focus goes to the presets list, the control the size now comes from.
        EXPECT_EQ(w.focusWidget(), w.cmbsize);
    } else {
        EXPECT_EQ(base(w.txtsize), kYellow);
        EXPECT_EQ(w.focusWidget(), w.txtsize);
    }
    EXPECT_TRUE(w.isVisible());
    // A refused size writes no part.
    EXPECT_EQ(testfiles::listTree(tmp.path()).filter(QRegularExpression(QStringLiteral("^p\\."))), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Texts, SplitWindowSizeRefusal,
                         ::testing::Values(SizeRefusal{"empty", "", false, "Enter size of one split file."},
                                           SizeRefusal{"decimal", "1.5", false,
                                                       "Only integer values allowed for split size."},
                                           SizeRefusal{"zero", "0", false, "Split size can not be zero."},
                                           SizeRefusal{"zero_then_presets", "0", true, "Split size can not be zero."}),
                         [](const auto& row) { return std::string(row.param.name); });

// --- names the batch file cannot carry ---

TEST_F(SplitWindow, HostileSourceNameSplitsWithoutABatchFile) {
    // Quotes and ampersands in the source name would change the meaning of a batch file line.
    const QString hostile = QStringLiteral("x\"&calc&\".doc");
    testfiles::write(tmp.filePath("in/" + hostile), testfiles::pattern(5000));
    QDir().mkpath(tmp.filePath("out"));
    frmmain& w = openSplitter();
    choose(w, tmp.filePath("in/" + hostile), tmp.filePath("out/p"));
    retype(w.txtsize, QStringLiteral("2"));
    prompts.answerYes();
    prompts.answerNo();
    w.cmddoit->click();

    // Three messages: the confirmation, the report and the option question, answered No.
    ASSERT_EQ(prompts.messages().size(), 3);
    // Index 3 counts the two file dialogs before the confirmation at index 2.
    EXPECT_EQ(prompts.asked()[3].title, QStringLiteral("SPLITTER - File Splitted"));
    EXPECT_EQ(prompts.messages().at(1),
              QStringLiteral("Specified file splitted in 3 parts.No batch file was created: the name "
                             "'x\"&calc&\".doc' cannot be written safely for the command interpreter.\r\n"
                             "To join all the parts use Join in this window or the shell script "
                             "'x\"&calc&\".doc.sh'."));
    EXPECT_EQ(testfiles::listTree(tmp.filePath("out")),
              (QStringList{"p.0", "p.1", "p.2", "p.sha256", hostile + ".sh"}));
    EXPECT_FALSE(exitCode.has_value());
}

// --- Join ---

TEST_F(SplitWindow, NewUserChecksBreaksAndJoinsTheParts) {
    // A 3 MB file split into 1380 KB parts, with the option that deletes the parts after joining.
    const QByteArray source = testfiles::pattern(3 << 20, 8);
    // 3 << 20 = 3145728 bytes, 3072 KB: two 1380 KB parts and a last one of 312 KB.
    testfiles::write(tmp.filePath("src/name"), source);
    QDir().mkpath(tmp.filePath("parts"));
    QDir().mkpath(tmp.filePath("joined"));
    frmmain& w = openSplitter();
    choose(w, tmp.filePath("src/name"), tmp.filePath("parts/name"));
    // Yes to the split, Yes to deleting the parts after joining.
    prompts.answerYes();
    prompts.answerYes();
    w.cmddoit->click();
    ASSERT_EQ(testfiles::listTree(tmp.filePath("parts")),
              (QStringList{"name.0", "name.1", "name.2", "name.bat", "name.sh", "name.sha256"}));

    // sha256sum agrees with every line.
    QProcess check;
    check.setWorkingDirectory(tmp.filePath("parts"));
    // Run inside the parts folder, where the names listed in name.sha256 resolve.
    check.start(QStringLiteral("sha256sum"), {QStringLiteral("-c"), QStringLiteral("name.sha256")});
    ASSERT_TRUE(check.waitForFinished(30000));
    EXPECT_EQ(check.exitCode(), 0);
    // Each of the three parts is checked against its line, in order.
    EXPECT_EQ(check.readAllStandardOutput(), QByteArray("name.0: OK\nname.1: OK\nname.2: OK\n"));

    // One part goes missing: the shell script names it and deletes nothing.
    ASSERT_TRUE(QFile::rename(tmp.filePath("parts/name.1"), tmp.filePath("name.1")));
    QProcess sh;
    // The script is run with sh and no working folder of its own. A missing part must stop it with
    // a non-zero exit, naming that part on standard error.
    sh.start(QStringLiteral("sh"), {tmp.filePath("parts/name.sh")});
    ASSERT_TRUE(sh.waitForFinished(30000));
    EXPECT_NE(sh.exitCode(), 0);
    EXPECT_TRUE(sh.readAllStandardError().contains("Part 'name.1' is missing."));
    // Nothing was deleted, despite the delete option in the script.
    EXPECT_EQ(testfiles::listTree(tmp.filePath("parts")),
              (QStringList{"name.0", "name.2", "name.bat", "name.sh", "name.sha256"}));

    // Join in the window names it too.
    frmmain& again = openSplitter();
    // Cleared so the indexes below count only the prompts of this Join.
    prompts.clear();
    prompts.answerOpenFile(tmp.filePath("parts/name.0"));
    prompts.answerFolder(tmp.filePath("joined"));
    again.cmdjoin->click();
    // The part dialog, the folder chooser and the error: the missing part is found before anything
    // is written.
    ASSERT_EQ(prompts.asked().size(), 3u);
    EXPECT_EQ(prompts.asked()[0].title, QStringLiteral("SPLITTER - Select a part to join..."));
    EXPECT_EQ(prompts.asked()[0].dialog, QStringLiteral("opnsav"));
    EXPECT_EQ(prompts.asked()[1].title, QStringLiteral("SPLITTER - Select folder for the joined file..."));
    EXPECT_EQ(lastMessage().title, QStringLiteral("SPLITTER - Error"));
    EXPECT_EQ(lastMessage().icon, Prompts::Icon::Error);
    EXPECT_EQ(lastMessage().text, QStringLiteral("Part 'name.1' is missing.\r\nNothing was joined."));
    // Nothing was joined into the chosen folder.
    EXPECT_EQ(testfiles::listTree(tmp.filePath("joined")), QStringList());

    // Put back, any part picked: the joined file equals the source, and the parts may go.
    ASSERT_TRUE(QFile::rename(tmp.filePath("name.1"), tmp.filePath("parts/name.1")));
    prompts.clear();
    // Any part of the set leads to the whole set: here the last one, name.2, is picked.
    prompts.answerOpenFile(tmp.filePath("parts/name.2"));
    prompts.answerFolder(tmp.filePath("joined"));
    // Yes to deleting the parts, asked in the closing message.
    prompts.answerYes();
    again.cmdjoin->click();
    ASSERT_EQ(prompts.asked().size(), 3u);
    EXPECT_EQ(lastMessage().title, QStringLiteral("SPLITTER - File Joined"));
    EXPECT_EQ(lastMessage().icon, Prompts::Icon::Question);
    EXPECT_EQ(lastMessage().buttons, Prompts::Buttons::YesNo);
    EXPECT_EQ(lastMessage().text, QStringLiteral("Parts joined into '") + tmp.filePath("joined/name") +
                                      QStringLiteral("'.\r\nEvery part matched 'name.sha256'.\r\n\r\n"
                                                     "DELETE ALL THE PARTS ?"));
    // cmp exits with 0 only when the joined file equals the source byte for byte.
    EXPECT_EQ(QProcess::execute(QStringLiteral("cmp"), {tmp.filePath("src/name"), tmp.filePath("joined/name")}), 0);
    // The parts and their list are deleted; the batch file and the shell script stay.
    EXPECT_EQ(testfiles::listTree(tmp.filePath("parts")), (QStringList{"name.bat", "name.sh"}));
    // Joining leaves the splitter open, unlike a split.
    EXPECT_TRUE(again.isVisible());
}

TEST_F(SplitWindow, CancelledJoinDialogsEndTheJoin) {
    testfiles::write(tmp.filePath("p.0"), "x");
    frmmain& w = openSplitter();
    prompts.answerOpenFile(QString());
    // A cancelled part dialog ends the Join before the folder is asked.
    w.cmdjoin->click();
    ASSERT_EQ(prompts.asked().size(), 1u);

    prompts.answerOpenFile(tmp.filePath("p.0"));
    prompts.answerFolder(QString());
    w.cmdjoin->click();
    // The second Join asks two prompts, so three in all; the last one is the folder chooser,
    // cancelled.
    ASSERT_EQ(prompts.asked().size(), 3u);
    EXPECT_EQ(prompts.asked()[2].kind, Kind::ChooseFolder);
    // The cancelled Join writes nothing and leaves the part alone.
    EXPECT_EQ(testfiles::listTree(tmp.path()).filter(QStringLiteral("p")), QStringList{"p.0"});
}

TEST_F(SplitWindow, DestinationOverTheSourceIsRefusedBeforeTheConfirmation) {
    const QByteArray source = testfiles::pattern(5000);
    testfiles::write(tmp.filePath("x.1"), source);
    frmmain& w = openSplitter();
    // A destination "x" would name the parts x.0, x.1 and x.2, and x.1 is the source.
    choose(w, tmp.filePath("x.1"), tmp.filePath("x"));
    retype(w.txtsize, QStringLiteral("2"));
    w.cmddoit->click();

    // The refusal comes before any confirmation, so it is the only message.
    ASSERT_EQ(prompts.messages().size(), 1);
    EXPECT_EQ(lastMessage().title, QStringLiteral("SPLITTER - Error"));
    EXPECT_EQ(lastMessage().text,
              QStringLiteral("The split would write 'x.1' over the source file itself.\r\nSPLITTING CAN NOT BE DONE."));
    EXPECT_EQ(base(w.savefile), kYellow);
    EXPECT_EQ(w.focusWidget(), w.savefile);
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(exitCode.has_value());
    EXPECT_TRUE(testfiles::read(tmp.filePath("x.1")) == source);
    // Not even the first part, which would not overwrite the source, is written.
    EXPECT_FALSE(QFileInfo::exists(tmp.filePath("x.0")));
}
