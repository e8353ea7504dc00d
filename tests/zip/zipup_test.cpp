// SPDX-License-Identifier: MIT
// Zip Up: the main window's own zip command, writing ZIPTEST.ZIP (here inside the test's folder).
#include "support/form1fixture.h"
#include "support/testfiles.h"

#include "support/peers.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

namespace {

// Zip Up runs against a fixed archive inside the test's folder. Its source folder holds one file
// at the top and one two folders down, so zipping into subfolders is checked too.
class ZipUp : public Form1Fixture {
protected:
    QString archive = tmp.filePath("home/ZIPTEST.ZIP");
    QString source = tmp.filePath("Photos");

    // zipUpArchive is assigned before Form1Fixture::SetUp runs. The home folder must exist before
    // any click, since the archive is written there.
    void SetUp() override {
        zipUpArchive = archive;
        Form1Fixture::SetUp();
        ASSERT_TRUE(QDir().mkpath(tmp.filePath("home")));
        testfiles::write(source + "/a.jpg", "picture");
        testfiles::write(source + "/trip/day1/b.jpg", "another");
    }

    // unzip must find no error, but this is an EXPECT, so the names are still returned. Sorting
    // makes the comparison independent of the order the entries are stored in.
    QStringList namesInArchive() const {
        EXPECT_EQ(peers::unzipTest(archive), QString());
        QStringList names = peers::unzipNames(archive);
        names.sort();
        return names;
    }
};

// A row in the list makes a working set. The archive then holds the work folder's files and its
// empty folder, which is stored with a trailing '/'. mid(1) drops the leading '/', because
// absolute paths are stored without it.
TEST_F(ZipUp, WithAWorkingSetTheWorkFolderIsZippedWithoutAQuestion) {
    testfiles::write(work + "/w.txt", "in the working set");
    testfiles::makeFolders(work, {"empty"});
    auto* row = new QTreeWidgetItem(list());
    row->setText(1, "w.txt");

    control<QPushButton>("cmdZip")->click();
    EXPECT_TRUE(prompts.asked().empty());
    EXPECT_EQ(control<QLabel>("lblCurDir")->text(), work);
    EXPECT_EQ(namesInArchive(), QStringList({(work + "/empty/").mid(1), (work + "/w.txt").mid(1)}));
}

// Exactly one ChooseFolder prompt titled "Open Folder" is asked, and the nested file is stored
// too.
TEST_F(ZipUp, WithoutAWorkingSetAFolderIsAskedFor) {
    prompts.answerFolder(source);
    control<QPushButton>("cmdZip")->click();
    ASSERT_EQ(prompts.asked().size(), 1u);
    EXPECT_EQ(prompts.asked()[0].kind, ScriptedPrompts::Kind::ChooseFolder);
    EXPECT_EQ(prompts.asked()[0].title, "Open Folder");
    EXPECT_EQ(control<QLabel>("lblCurDir")->text(), source);
    EXPECT_EQ(namesInArchive(), QStringList({(source + "/a.jpg").mid(1), (source + "/trip/day1/b.jpg").mid(1)}));
}

// An empty folder answer counts as cancel: the label keeps its text, nothing is shown and no
// archive is made.
TEST_F(ZipUp, CancelledPickerDoesNothing) {
    control<QLabel>("lblCurDir")->setText("kept");
    prompts.answerFolder(QString());
    control<QPushButton>("cmdZip")->click();
    EXPECT_EQ(control<QLabel>("lblCurDir")->text(), "kept");
    EXPECT_EQ(prompts.messages(), QStringList());
    EXPECT_FALSE(QFile::exists(archive));
}

// Without the flag a successful run shows nothing. Setting it shows one message, and the flag is
// still set afterwards.
TEST_F(ZipUp, SuccessIsAnnouncedOnlyWithTheSuccessMessageFlag) {
    prompts.answerFolder(source);
    control<QPushButton>("cmdZip")->click();
    EXPECT_EQ(prompts.messages(), QStringList());

    form->shared().successMessage = true;
    prompts.answerFolder(source);
    control<QPushButton>("cmdZip")->click();
    // The text names the archive where it really is, in the home folder.
    EXPECT_EQ(prompts.messages(), QStringList({archive + " Created Successfully"}));
    EXPECT_TRUE(form->shared().successMessage);
}

// A missing folder shows the numbered path error. An existing non-zip file at the archive's path
// is reported and its bytes are left untouched.
TEST_F(ZipUp, FailuresAreShown) {
    prompts.answerFolder(tmp.filePath("gone"));
    control<QPushButton>("cmdZip")->click();
    EXPECT_EQ(prompts.messages(), QStringList({"76 Form1::cmdZip_Click Path not found"}));
    EXPECT_FALSE(QFile::exists(archive));

    prompts.clear();
    testfiles::write(archive, "not an archive");
    prompts.answerFolder(source);
    control<QPushButton>("cmdZip")->click();
    ASSERT_EQ(prompts.messages().size(), 1);
    EXPECT_TRUE(prompts.messages()[0].contains(archive + " exists and is not a zip archive"))
        << prompts.messages()[0].toStdString();
    EXPECT_EQ(testfiles::read(archive), "not an archive");
}

// With no selected row only a message is shown. prompts.clear drops that message, so the later
// check on the prompts asked concerns only the Zip Up run.
TEST_F(ZipUp, FileNameListEntry) {
    form->zip_Click();
    EXPECT_EQ(prompts.messages(), QStringList({"Please select the Item First"}));

    // A selected row runs Zip Up, which with an empty working set asks for the folder itself.
    auto* row = new QTreeWidgetItem(control<QTreeWidget>("lstFileName"), QStringList({"1", source}));
    row->setSelected(true);
    prompts.clear();
    prompts.answerFolder(source);
    form->zip_Click();
    ASSERT_EQ(prompts.asked().size(), 1u);
    EXPECT_EQ(prompts.asked()[0].title, "Open Folder");
    EXPECT_TRUE(QFile::exists(archive));
}

} // namespace
