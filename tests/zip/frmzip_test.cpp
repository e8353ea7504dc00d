// SPDX-License-Identifier: MIT
// The zip dialog, opened from the toolbar as the user does, with scripted folder choices.
#include "base/backgroundrun.h"
#include "base/prompts.h"
#include "base/ticker.h"
#include "support/form1fixture.h"
#include "support/testfiles.h"
#include "zip/frmzip.h"

#include "support/peers.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

namespace {

const QColor kYellow(255, 255, 0);

// The comparison is exact, so only the full Base colour of the field's palette counts as marked.
bool isYellow(const QLineEdit* field) {
    return field->palette().color(QPalette::Base) == kYellow;
}

// Sends a synthetic left click straight to the label with sendEvent, so whatever the label does on
// a click, including asking the scripted prompts for a folder, has finished when this returns. The
// release carries NoButton because no button is still held after it.
void clickLabel(QLabel* label) {
    const QPointF at(2, 2);
    QMouseEvent press(QEvent::MouseButtonPress, at, label->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, label->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(label, &press);
    QCoreApplication::sendEvent(label, &release);
}

// Each test starts with the main form shown, a source folder holding a.jpg and trip/b.jpg, and an
// empty destination folder.
class ZipDialog : public Form1Fixture {
protected:
    QString source = tmp.filePath("Photos");
    QString destination = tmp.filePath("Backup");

    void SetUp() override {
        Form1Fixture::SetUp();
        form->show();
        testfiles::write(source + "/a.jpg", "picture");
        testfiles::write(source + "/trip/b.jpg", "another");
        ASSERT_TRUE(QDir().mkpath(destination));
    }

    // Tests that reopen the dialog keep using the reference from the first call, so they rely on
    // zipDialog() returning the same dialog each time.
    frmZip& openDialog() {
        click("Zip");
        return *form->zipDialog();
    }

    // Writes the file into the work folder and adds a list row with its name in column 1. With
    // such a row present, the dialog fills txtSource with the work folder when it opens.
    void addWorkingSetRow(const QString& file) {
        testfiles::write(work + "/" + file, "in the working set");
        auto* row = new QTreeWidgetItem(list());
        row->setText(1, file);
    }

    // The folder answer is queued before the click because the picker is asked during the click.
    // An empty QString acts as a cancelled picker.
    void pickSource(frmZip& dialog, const QString& folder) {
        prompts.answerFolder(folder);
        clickLabel(dialog.Label3);
    }

    void pickDestination(frmZip& dialog, const QString& folder) {
        prompts.answerFolder(folder);
        clickLabel(dialog.Label4);
    }

    // Builds the expected entry names by dropping the first character, the leading slash of an
    // absolute path. For example, "/t/Photos" and "a.jpg" give "t/Photos/a.jpg". The list is
    // sorted so the order of entries does not matter.
    QStringList stored(const QString& folder, const QStringList& files) const {
        QStringList out;
        for (const QString& f : files)
            out << (folder + "/" + f).mid(1);
        out.sort();
        return out;
    }

    // Expects the unzip test to report nothing before the names are read, so a damaged archive
    // fails here too.
    QStringList namesIn(const QString& archive) const {
        EXPECT_EQ(peers::unzipTest(archive), QString());
        QStringList names = peers::unzipNames(archive);
        names.sort();
        return names;
    }
};

TEST_F(ZipDialog, ToolbarZipHidesTheMainWindowAndShowsTheDesignedDialog) {
    frmZip& dialog = openDialog();
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.windowTitle(), ticker::startText("ZIP"));
    EXPECT_TRUE(dialog.Timer1->isActive());
    EXPECT_TRUE(dialog.txtSource->text().isEmpty());
    EXPECT_TRUE(dialog.txtSource->isReadOnly());
    EXPECT_EQ(dialog.cmdZiping->text(), "Zip");
    EXPECT_EQ(dialog.Label2->text(), "    Select Source File          ( Which you want to Zip )");
    EXPECT_EQ(dialog.findChild<QLabel*>("Label1")->text(),
              "       Select Destination File            ( Where you want to create Zip )");
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowCloseButtonHint);

    // Zip with both fields empty marks the source field, and the next block checks that reopening
    // clears both the marking and the fields.
    dialog.cmdZiping->click();
    ASSERT_TRUE(isYellow(dialog.txtSource));
    pickDestination(dialog, destination);
    dialog.cmdExit->click();
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(dialog.Timer1->isActive());

    // Shown again: fresh fields, no yellow.
    openDialog();
    EXPECT_TRUE(dialog.txtDestination->text().isEmpty());
    EXPECT_FALSE(isYellow(dialog.txtSource));
}

// The loop checks that no tick of the scroll leaves the title empty. After 102 ticks it reads "P",
// and the 103rd tick puts back the starting text.
TEST_F(ZipDialog, TitleScrollsAndStartsAgainAfter103Ticks) {
    frmZip& dialog = openDialog();
    for (int tick = 1; tick <= 102; ++tick) {
        dialog.Timer1_Timer();
        ASSERT_FALSE(dialog.windowTitle().isEmpty());
    }
    EXPECT_EQ(dialog.windowTitle(), "P");
    dialog.Timer1_Timer();
    EXPECT_EQ(dialog.windowTitle(), ticker::startText("ZIP"));
}

// A case says which fields are filled before Zip is clicked and which should be yellow after. In
// BothEmpty only the source turns yellow, so only the first empty field is marked.
struct CheckCase {
    const char* name;
    bool source;
    bool destination;
    bool sourceYellow;
    bool destinationYellow;
};

class ZipDialogChecks : public ZipDialog, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(ZipDialogChecks, AnEmptyFieldIsRefusedAndMarkedYellow) {
    frmZip& dialog = openDialog();
    if (GetParam().source)
        pickSource(dialog, source);
    if (GetParam().destination)
        pickDestination(dialog, destination);
    // Clearing drops the folder prompts from picking, so the refusal is the only prompt counted.
    prompts.clear();
    dialog.cmdZiping->click();
    ASSERT_EQ(prompts.asked().size(), 1u);
    EXPECT_EQ(prompts.asked()[0].title, "QUELDRA BANTO");
    EXPECT_EQ(prompts.asked()[0].text, "Please Insert All Fields...");
    EXPECT_EQ(prompts.asked()[0].icon, Prompts::Icon::None);
    EXPECT_EQ(isYellow(dialog.txtSource), GetParam().sourceYellow);
    EXPECT_EQ(isYellow(dialog.txtDestination), GetParam().destinationYellow);
    EXPECT_TRUE(dialog.isVisible());
    // lblCurDir is set only by a zip that runs, so an empty label shows that nothing was zipped.
    EXPECT_TRUE(control<QLabel>("lblCurDir")->text().isEmpty()); // nothing was zipped
    EXPECT_EQ(testfiles::listTree(destination), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Cases, ZipDialogChecks,
                         ::testing::Values(CheckCase{"BothEmpty", false, false, true, false},
                                           CheckCase{"SourceEmpty", false, true, true, false},
                                           CheckCase{"DestinationEmpty", true, false, false, true}),
                         [](const ::testing::TestParamInfo<CheckCase>& row) { return row.param.name; });

TEST_F(ZipDialog, PickedSourceIsZippedIntoTheDestinationAndAnnounced) {
    frmZip& dialog = openDialog();
    pickSource(dialog, source);
    pickDestination(dialog, destination);
    EXPECT_EQ(dialog.txtSource->text(), source);
    EXPECT_EQ(dialog.txtDestination->text(), destination);
    // Picking folders fills the dialog's fields but leaves the form's shared selectedPath
    // untouched.
    EXPECT_TRUE(form->shared().selectedPath.isEmpty());
    prompts.clear();

    dialog.cmdZiping->click();
    // The archive takes the last part of the source folder as its name plus ".zip", and the
    // message is its full path plus " Created Successfully".
    EXPECT_EQ(prompts.messages(), QStringList({destination + "/Photos.zip Created Successfully"}));
    EXPECT_EQ(namesIn(destination + "/Photos.zip"), stored(source, {"a.jpg", "trip/b.jpg"}));
    EXPECT_EQ(control<QLabel>("lblCurDir")->text(), source);
    // A successful zip clears the picked flag, closes the dialog and brings back the main window.
    EXPECT_FALSE(dialog.sourcePicked());
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(dialog.isVisible());
}

// With a working set the work folder is zipped. No success message appears unless a source was
// picked. In the second run, picking Photos only names the archive: its entries still come from
// the work folder, and lblCurDir shows the work folder.
TEST_F(ZipDialog, WithAWorkingSetTheWorkFolderIsZippedUnderTheSourceFieldsName) {
    addWorkingSetRow("w.txt");
    frmZip& dialog = openDialog();
    EXPECT_EQ(dialog.txtSource->text(), work);
    pickDestination(dialog, destination);
    prompts.clear();
    dialog.cmdZiping->click();
    EXPECT_EQ(prompts.messages(), QStringList()); // source not picked: no word on success
    EXPECT_EQ(namesIn(destination + "/ary.zip"), stored(work, {"w.txt"}));

    openDialog();
    pickSource(dialog, source);
    pickDestination(dialog, destination);
    prompts.clear();
    dialog.cmdZiping->click();
    EXPECT_EQ(prompts.messages(), QStringList({destination + "/Photos.zip Created Successfully"}));
    EXPECT_EQ(namesIn(destination + "/Photos.zip"), stored(work, {"w.txt"}));
    EXPECT_EQ(control<QLabel>("lblCurDir")->text(), work);
}

// The picked flag is kept through cmdExit. A later working-set zip therefore announces success
// even though the source field was never picked in that run.
TEST_F(ZipDialog, SourcePickedFlagSurvivesClosingTheDialog) {
    frmZip& dialog = openDialog();
    pickSource(dialog, source);
    dialog.cmdExit->click();
    EXPECT_TRUE(dialog.sourcePicked());

    addWorkingSetRow("w.txt");
    openDialog();
    pickDestination(dialog, destination);
    prompts.clear();
    dialog.cmdZiping->click();
    EXPECT_EQ(prompts.messages(), QStringList({destination + "/ary.zip Created Successfully"}));
}

TEST_F(ZipDialog, CancelledPickerKeepsTheField) {
    frmZip& dialog = openDialog();
    pickDestination(dialog, destination);
    pickDestination(dialog, QString());
    pickSource(dialog, QString());
    EXPECT_EQ(dialog.txtDestination->text(), destination);
    EXPECT_TRUE(dialog.txtSource->text().isEmpty());
    EXPECT_FALSE(dialog.sourcePicked());
    EXPECT_TRUE(form->shared().selectedPath.isEmpty());
}

// A non-archive file already sits at the archive's path. The library's message names that path and
// the reason, the file is left byte for byte as it was, and the dialog and picked flag stay as
// they were.
TEST_F(ZipDialog, LibraryFailureShowsItsMessagesAndTheDialogStaysOpen) {
    testfiles::write(destination + "/Photos.zip", "not an archive");
    frmZip& dialog = openDialog();
    pickSource(dialog, source);
    pickDestination(dialog, destination);
    prompts.clear();
    dialog.cmdZiping->click();
    ASSERT_EQ(prompts.messages().size(), 1);
    EXPECT_TRUE(prompts.messages()[0].contains(destination + "/Photos.zip")) << prompts.messages()[0].toStdString();
    EXPECT_TRUE(prompts.messages()[0].contains("not a zip archive")) << prompts.messages()[0].toStdString();
    EXPECT_EQ(testfiles::read(destination + "/Photos.zip"), "not an archive");
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(dialog.sourcePicked());
}

// The source is deleted after it is picked. The message joins a number, the handler's name and the
// error text, and nothing is written to the destination.
TEST_F(ZipDialog, FolderThatCannotBeListedIsReportedWithTheHandlersName) {
    frmZip& dialog = openDialog();
    pickSource(dialog, source);
    pickDestination(dialog, destination);
    ASSERT_TRUE(QDir(source).removeRecursively());
    prompts.clear();
    dialog.cmdZiping->click();
    EXPECT_EQ(prompts.messages(), QStringList({"76 frmZip::cmdZiping_Click Path not found"}));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(testfiles::listTree(destination), QStringList());
}

// The real message box, through the production prompts: a timer finds it and presses OK.
TEST(ZipDialogQtPrompts, RefusalShowsARealMessageBox) {
    // This test builds its own Form1 with the production QtPrompts instead of the fixture's
    // scripted ones. A no-op terminate keeps the test process alive.
    QTemporaryDir tmp;
    QtPrompts prompts;
    Form1::Options options;
    options.workFolder = tmp.filePath("ary");
    options.terminate = [](int) {};
    Form1 main(prompts, options);
    frmZip dialog(main);
    dialog.open();

    QString title, text;
    QMessageBox::Icon icon = QMessageBox::Warning;
    // cmdZiping_Click blocks in the message box's modal loop, so this timer runs inside that loop
    // every 10 ms. It presses OK once the box is found, or fails after 500 tries, about five
    // seconds. The lambda captures locals by reference, so the timer is deleted only after the
    // call has returned.
    auto* timer = new QTimer;
    int tries = 0;
    QObject::connect(timer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            timer->stop();
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            box->button(QMessageBox::Ok)->click();
        } else if (++tries > 500) {
            timer->stop();
            ADD_FAILURE() << "no message box appeared";
        }
    });
    timer->start(10);
    dialog.cmdZiping_Click();
    delete timer;
    EXPECT_EQ(title, "QUELDRA BANTO");
    EXPECT_EQ(text, "Please Insert All Fields...");
    // QMessageBox::NoIcon is how the real box shows Prompts::Icon::None.
    EXPECT_EQ(icon, QMessageBox::NoIcon);
    EXPECT_TRUE(isYellow(dialog.txtSource));
}

} // namespace

namespace {

/// `7zz t` of an AES archive: 0 when every entry tests OK with `password` (none: no password given).
int sevenZipTest(const QString& archive, const QString& password) {
    // With no password, a bare "-p" is passed. Closing the write channel keeps 7zz from waiting on
    // stdin. A run longer than 60 seconds returns -1.
    QProcess p;
    p.start("7zz", {"t", password.isEmpty() ? QStringLiteral("-p") : "-p" + password, archive});
    p.closeWriteChannel();
    if (!p.waitForFinished(60000))
        return -1;
    return p.exitCode();
}

// The four answers are used in order. The first pair differs ("secret" against "secrte"), so both
// questions are asked again with the mismatch text in front; the second pair agrees.
TEST_F(ZipDialog, ProtectedArchiveAsksThePasswordTwiceUntilBothAgree) {
    frmZip& dialog = openDialog();
    auto* check = dialog.findChild<QCheckBox*>("chkPassword");
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check->text(), "Protect with a password");
    // The checkbox must lie wholly inside the dialog, not merely exist.
    EXPECT_TRUE(dialog.rect().contains(check->geometry()));
    check->setChecked(true);
    pickSource(dialog, source);
    pickDestination(dialog, destination);
    prompts.clear();
    prompts.answerPassword("secret");
    prompts.answerPassword("secrte");
    prompts.answerPassword("secret");
    prompts.answerPassword("secret");
    dialog.cmdZiping->click();

    std::vector<QString> labels;
    for (const auto& a : prompts.asked())
        if (a.kind == ScriptedPrompts::Kind::Password) {
            labels.push_back(a.text);
            EXPECT_EQ(a.title, "QUELDRA BANTO");
        }
    EXPECT_EQ(labels, (std::vector<QString>{"Password for the archive:", "The same password again:",
                                            "The two passwords were not the same. Password for the archive:",
                                            "The same password again:"}));
    EXPECT_EQ(prompts.messages(), QStringList({destination + "/Photos.zip Created Successfully"}));
    // The archive must test clean with the right password and fail with a wrong one, so it really
    // is protected.
    EXPECT_EQ(sevenZipTest(destination + "/Photos.zip", "secret"), 0);
    EXPECT_NE(sevenZipTest(destination + "/Photos.zip", "wrong"), 0);
}

// Declining at the first password question stops before any archive or message box and keeps the
// dialog open.
TEST_F(ZipDialog, DecliningThePasswordMakesNoArchiveAndNoBox) {
    frmZip& dialog = openDialog();
    dialog.findChild<QCheckBox*>("chkPassword")->setChecked(true);
    pickSource(dialog, source);
    pickDestination(dialog, destination);
    prompts.clear();
    prompts.cancelPassword();
    dialog.cmdZiping->click();
    EXPECT_TRUE(prompts.messages().isEmpty());
    EXPECT_FALSE(QFile::exists(destination + "/Photos.zip"));
    EXPECT_TRUE(dialog.isVisible());
}

// There are 300 files of 20000 bytes each, and the callback cancels once, at the first report with
// a finished file. The cancelled flag keeps it from cancelling again at later reports.
TEST_F(ZipDialog, CancelledZipLeavesNoArchiveAndTheDialogAsItWas) {
    // Enough files that the zip reports progress more than once before it ends.
    for (int i = 0; i < 300; ++i)
        testfiles::write(source + QStringLiteral("/many/f%1.txt").arg(i), QByteArray(20000, char('a' + i % 26)));
    frmZip& dialog = openDialog();
    pickSource(dialog, source);
    pickDestination(dialog, destination);
    prompts.clear();
    bool cancelled = false;
    form->background().onProgressReported = [&](const Progress& p) {
        if (!cancelled && p.filesDone >= 1) {
            cancelled = true;
            form->background().cancel();
        }
    };
    dialog.cmdZiping->click();
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(prompts.messages().isEmpty());
    // Hidden is included so that a leftover dot-named temporary file would also fail the check.
    EXPECT_TRUE(QDir(destination).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.txtSource->text(), source);
    EXPECT_EQ(dialog.txtDestination->text(), destination);
}

} // namespace
