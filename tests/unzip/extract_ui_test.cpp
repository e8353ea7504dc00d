// SPDX-License-Identifier: MIT
// The extract commands and Open, in the main window, with scripted dialogs.
#include "support/form1fixture.h"
#include "support/peers.h"
#include "support/testfiles.h"
#include "workset/dirlistbox.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTreeWidget>

namespace {

// Drives the main window's extract command, its archive picker button and its Open command through
// Form1Fixture. Every dialog is answered in advance by the scripted prompts, and every archive is
// built from a Python snippet in the temporary folder. Each test queues answers (folder, file or
// password), triggers one command, then checks four things: the record of prompts asked, the
// shared state (current archive path, target folder, success flag), the listing columns and the
// files on disk. kTitle is the caption every message and password box is expected to carry.
const QString kTitle = "QUELDRA BANTO";

// tmp, work, prompts, form, control, click, column, list, workingSetButtons and exitCode used
// below all come from Form1Fixture.
class UnzipWindow : public Form1Fixture {
protected:
    // Hands the snippet and the file path inside tmp to peers::python, which builds the archive
    // there with the snippet's make and patch calls, and returns that path for use as the current
    // archive or as an Open answer.
    QString archive(const QString& name, const QString& python) {
        QString path = tmp.filePath(name);
        peers::python(path, python);
        return path;
    }

    // Keeps only the Message entries from the prompt record, in order, so folder, file and
    // password questions never count; an empty result means no message box was shown.
    std::vector<ScriptedPrompts::Asked> boxes() const {
        std::vector<ScriptedPrompts::Asked> out;
        for (const ScriptedPrompts::Asked& a : prompts.asked())
            if (a.kind == ScriptedPrompts::Kind::Message)
                out.push_back(a);
        return out;
    }
};

// --- Extract ---

TEST_F(UnzipWindow, ExtractCancelledAtTheFolderDialogDoesNothing) {
    // The archive is valid, so only the cancelled folder answer can stop the extraction.
    form->shared().currentArchivePath = archive("a.zip", R"(make([("a.txt", b"a")]))");
    form->shared().targetFolder = "unchanged";
    // An empty folder answer stands for Cancel in the chooser.
    prompts.answerFolder("");

    form->extract_ok();

    // The folder chooser is the only prompt: a cancel shows no message box afterwards.
    ASSERT_EQ(prompts.asked().size(), 1u);
    EXPECT_EQ(prompts.asked()[0].kind, ScriptedPrompts::Kind::ChooseFolder);
    EXPECT_EQ(prompts.asked()[0].title, "Open Folder");
    EXPECT_FALSE(form->shared().successMessage);
    EXPECT_EQ(form->shared().targetFolder, "unchanged");
    // Nothing was extracted anywhere, the working folder included.
    EXPECT_TRUE(testfiles::listTree(work).isEmpty());
}

TEST_F(UnzipWindow, ExtractShowsTheSuccessMessageAfterAFullExtraction) {
    form->shared().currentArchivePath = archive("a.zip", R"(make([("a.txt", b"a"), ("d/b.txt", b"b")]))");
    // dest does not exist beforehand; the extraction creates it along with the sub-folder d.
    const QString dest = tmp.filePath("dest");
    prompts.answerFolder(dest);

    form->extract_ok();

    const auto shown = boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, kTitle);
    EXPECT_EQ(shown[0].icon, Prompts::Icon::None);
    EXPECT_EQ(shown[0].buttons, Prompts::Buttons::Ok);
    // The message is the exact concatenation of the archive path, " Extracted Successfully to "
    // and the chosen folder.
    EXPECT_EQ(shown[0].text, form->shared().currentArchivePath + " Extracted Successfully to " + dest);
    EXPECT_EQ(testfiles::listTree(dest), (QStringList{"a.txt", "d/", "d/b.txt"}));
    EXPECT_EQ(form->shared().targetFolder, dest);
    // The flag reads false after the call even on success.
    EXPECT_FALSE(form->shared().successMessage);
}

// One row per failure case. A non-null python chooses between a snippet and a hand-written a.zip;
// a null python leaves currentArchivePath unset. mentioned lists phrases the message must contain,
// and extracted is the tree expected in dest afterwards.
struct FailedExtract {
    const char* name;
    const char* python; ///< builds ARCHIVE; empty: `bytes` is the archive; null: no archive chosen yet
    const char* bytes;
    QStringList mentioned; ///< besides the archive's path
    QStringList extracted;
};

// gtest prints a failing parameter through this, so the row shows up by its name instead of as raw
// bytes.
void PrintTo(const FailedExtract& c, std::ostream* os) {
    *os << c.name;
}

class UnzipExtractFailure : public UnzipWindow, public ::testing::WithParamInterface<FailedExtract> {};

TEST_P(UnzipExtractFailure, IsReportedInsteadOfTheSuccessMessage) {
    const FailedExtract& c = GetParam();
    // A non-empty snippet builds the archive.
    if (c.python && *c.python)
        form->shared().currentArchivePath = archive("a.zip", c.python);
    else if (c.python) {
        form->shared().currentArchivePath = tmp.filePath("a.zip");
        if (c.bytes)
            testfiles::write(form->shared().currentArchivePath, c.bytes);
    }
    const QString dest = tmp.filePath("dest");
    prompts.answerFolder(dest);

    form->extract_ok();

    const auto shown = boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, kTitle);
    // Whatever the failure, the message never holds the success phrase and always names the
    // archive path.
    EXPECT_FALSE(shown[0].text.contains("Extracted Successfully")) << shown[0].text.toStdString();
    EXPECT_TRUE(shown[0].text.contains(form->shared().currentArchivePath)) << shown[0].text.toStdString();
    for (const QString& words : c.mentioned)
        EXPECT_TRUE(shown[0].text.contains(words)) << shown[0].text.toStdString();
    // Entries that pass are still written when another entry fails, as good.txt is in
    // DamagedEntry.
    EXPECT_EQ(testfiles::listTree(dest), c.extracted);
    EXPECT_FALSE(form->shared().successMessage);
}

// In DamagedEntry, bad.txt is stored uncompressed, so its 500 bytes appear verbatim in the file,
// and patch changes the last B to C so the stored data no longer matches what the archive recorded
// for it. The lambda names each instance after its row.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnzipExtractFailure,
    ::testing::Values(FailedExtract{"NoArchiveOpenedYet", nullptr, nullptr, {"no archive has been opened"}, {}},
                      FailedExtract{"MissingArchive", "", nullptr, {"does not exist"}, {}},
                      FailedExtract{"NotAZipFile", "", "plain text, named .zip", {"not a zip archive"}, {}},
                      FailedExtract{"DamagedEntry",
                                    R"(
make([("good.txt", b"good"), ("bad.txt", b"B" * 500, zipfile.ZIP_STORED)])
patch(b"B" * 500, b"B" * 499 + b"C"))",
                                    nullptr,
                                    {"bad.txt: its data is damaged"},
                                    {"good.txt"}}),
    [](const ::testing::TestParamInfo<FailedExtract>& row) { return std::string(row.param.name); });

// The path does not exist, and the file chooser is the only prompt, so the button stores and
// displays the choice without opening or testing the archive.
TEST_F(UnzipWindow, UnzipFileButtonStoresTheChosenArchiveWithoutTest) {
    prompts.answerOpenFile("/nowhere/x.zip");

    control<QPushButton>("cmdUnzipFile")->click();

    ASSERT_EQ(prompts.asked().size(), 1u);
    EXPECT_EQ(prompts.asked()[0].dialog, "CommonDialog1");
    EXPECT_EQ(prompts.asked()[0].filter, "zip (*.zip)");
    EXPECT_EQ(form->shared().currentArchivePath, "/nowhere/x.zip");
    EXPECT_EQ(control<QLabel>("lblTempDir")->text(), "/nowhere/x.zip");
}

// --- Open ---

TEST_F(UnzipWindow, OpenListsSubFolderFilesFirstByNameAndAppendsToExistingRows) {
    // Open extracts into the working folder and lists the files found there. Files of sub-folders
    // come before those of their parent, deepest first, and within a folder by name, so .hidden
    // precedes top.txt; the empty folder adds no row.
    const QString first = archive("first.zip", R"(
make([("top.txt", b"t"), (".hidden", b"h"), ("docs/b.txt", b"b"), ("docs/a.txt", b"a"),
      ("docs/sub/z.txt", b"z"), ("empty/", b"")]))");
    const QString second = archive("second.zip", R"(make([("new.txt", b"n")]))");
    prompts.answerOpenFile(first);
    prompts.answerOpenFile(second);

    click("Open");
    const QStringList once{"z.txt", "a.txt", "b.txt", ".hidden", "top.txt"};
    EXPECT_EQ(column(1), once);
    // The second archive goes into the same working folder, so its listing repeats the first
    // archive's five files plus new.txt, and these six rows are appended to the earlier five
    // instead of replacing them.
    click("Open");

    const QStringList again{"z.txt", "a.txt", "b.txt", ".hidden", "new.txt", "top.txt"};
    EXPECT_EQ(column(1), once + again);
    // 5 + 6 gives 11 rows; the last of them carries "10" in column 4.
    EXPECT_EQ(column(4).last(), "10");
    EXPECT_EQ(control<DirListBox>("dirSearchDirectory")->path(), QDir::cleanPath(work));
    EXPECT_EQ(prompts.asked()[0].dialog, "CommonDialog3");
    EXPECT_EQ(prompts.asked()[0].filter, "Zip Files (*.zip)");
    EXPECT_TRUE(boxes().empty());
    EXPECT_EQ(form->shared().currentArchivePath, second);
    EXPECT_EQ(form->shared().targetFolder, work);
    // After a listing, the first three working-set buttons are enabled and the fourth is not.
    EXPECT_EQ(workingSetButtons(), (std::vector<bool>{true, true, true, false}));
    EXPECT_FALSE(form->shared().successMessage);
}

TEST_F(UnzipWindow, OpenListsATree40FoldersDeepAndExitLeavesNothing) {
    // Forty names of eight characters joined by slashes make a 359-character path. Its first 62
    // characters are exactly folder00 to folder06, so middle.txt sits 7 folders deep and
    // bottom.txt 40 deep, which fixes the expected order bottom, middle, top.
    const QString deep = archive("deep.zip", R"(
path = "/".join("folder%02d" % i for i in range(40))
make([("top.txt", b"t"), (path + "/bottom.txt", b"b"), (path[:62] + "/middle.txt", b"m")]))");
    prompts.answerOpenFile(deep);
    click("Open");
    EXPECT_EQ(column(1), (QStringList{"bottom.txt", "middle.txt", "top.txt"}));
    EXPECT_TRUE(boxes().empty());
    // Exit ends with code 0 and removes the working folder with the whole tree under it.
    click("Exit");
    EXPECT_EQ(exitCode, 0);
    EXPECT_FALSE(QFileInfo::exists(work));
}

TEST_F(UnzipWindow, OpenCancelledChangesNothing) {
    form->shared().currentArchivePath = "kept";
    // An empty file answer stands for Cancel.
    prompts.answerOpenFile("");

    click("Open");

    EXPECT_EQ(form->shared().currentArchivePath, "kept");
    EXPECT_EQ(list()->topLevelItemCount(), 0);
    // A cancel leaves every working-set button disabled.
    EXPECT_EQ(workingSetButtons(), (std::vector<bool>{false, false, false, false}));
}

TEST_F(UnzipWindow, OpenReportsAFailedExtractionThenListsWhatWasExtracted) {
    // The archive combines a name that climbs out of the target with the damaged stored entry from
    // DamagedEntry. good.txt is the only entry that can be extracted.
    const QString bad = archive("bad.zip", R"(
make([("../evil.txt", b"evil"), ("good.txt", b"good"), ("bad.txt", b"B" * 500, zipfile.ZIP_STORED)])
patch(b"B" * 500, b"B" * 499 + b"C"))");
    prompts.answerOpenFile(bad);

    click("Open");

    const auto shown = boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, kTitle);
    EXPECT_TRUE(shown[0].text.contains(bad));
    // A single message names both refused entries, each followed by its reason after ": ".
    EXPECT_TRUE(shown[0].text.contains("../evil.txt: ")) << shown[0].text.toStdString();
    EXPECT_TRUE(shown[0].text.contains("bad.txt: ")) << shown[0].text.toStdString();
    EXPECT_EQ(column(1), QStringList{"good.txt"});
    // ../evil.txt would land beside the working folder, or in tmp, if its climb were followed;
    // neither path may exist.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(work).absolutePath() + "/evil.txt"));
    EXPECT_FALSE(QFileInfo::exists(tmp.filePath("evil.txt")));
}

TEST_F(UnzipWindow, OpenOfAFileThatIsNoZipSaysSoAndListsNothing) {
    const QString fake = tmp.filePath("fake.zip");
    // The file has a .zip name but contents that are not a zip archive.
    testfiles::write(fake, "MZ this is not an archive");
    prompts.answerOpenFile(fake);

    click("Open");

    const auto shown = boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].text.contains("not a zip archive")) << shown[0].text.toStdString();
    // A refused archive adds no rows to the listing.
    EXPECT_EQ(list()->topLevelItemCount(), 0);
}

} // namespace

namespace {

/// An archive of `folder` made by 7-Zip with AES-256 under `password`.
QString sevenZipAes(const QString& folder, const QString& archive, const QString& password) {
    // Runs the 7zz command inside folder with "." as the source, so entry names are relative to
    // folder (a.txt, sub/b.txt); -p sets the password and -mem=AES256 chooses AES encryption.
    QProcess p;
    p.setWorkingDirectory(folder);
    p.start("7zz", {"a", "-tzip", "-p" + password, "-mem=AES256", archive, "."});
    // Closing stdin leaves the tool no input to wait on if it asks a question.
    p.closeWriteChannel();
    // Failures of the tool are recorded as test failures, but the archive path is returned anyway,
    // so the test goes on and fails at its own checks.
    EXPECT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardOutput().toStdString();
    return archive;
}

TEST_F(UnzipWindow, OpenOfAnAesArchiveAsksThePasswordAgainAfterAWrongOne) {
    testfiles::write(tmp.filePath("src/a.txt"), "first");
    testfiles::write(tmp.filePath("src/sub/b.txt"), "second");
    const QString aes = sevenZipAes(tmp.filePath("src"), tmp.filePath("aes.zip"), "right");
    prompts.answerOpenFile(aes);
    prompts.answerPassword("wrong");
    // Answers are consumed in order: the first password is rejected and the second opens the
    // entries.
    prompts.answerPassword("right");
    click("Open");

    QStringList labels;
    for (const ScriptedPrompts::Asked& a : prompts.asked())
        if (a.kind == ScriptedPrompts::Kind::Password) {
            labels << a.text;
            EXPECT_EQ(a.title, kTitle);
        }
    // The two password questions differ, so the second tells the user that the first answer was
    // wrong.
    EXPECT_EQ(labels, (QStringList{"The archive holds encrypted entries. Password:",
                                   "That password was wrong. Password for the encrypted entries:"}));
    EXPECT_TRUE(boxes().empty());
    // sub/b.txt lists before a.txt, following the sub-folder-first order of the listing.
    EXPECT_EQ(column(1), (QStringList{"b.txt", "a.txt"}));
    EXPECT_EQ(testfiles::read(work + "/sub/b.txt"), QByteArray("second"));
}

TEST_F(UnzipWindow, CancelledPasswordNamesTheEntriesNotExtracted) {
    testfiles::write(tmp.filePath("src/a.txt"), "first");
    const QString aes = sevenZipAes(tmp.filePath("src"), tmp.filePath("aes.zip"), "right");
    prompts.answerOpenFile(aes);
    // Cancelling the password leaves every encrypted entry unextracted.
    prompts.cancelPassword();
    click("Open");
    ASSERT_EQ(boxes().size(), 1u);
    // The single message names a.txt as an entry that was not extracted, and the working folder
    // stays empty.
    EXPECT_TRUE(boxes()[0].text.contains("a.txt")) << boxes()[0].text.toStdString();
    EXPECT_TRUE(testfiles::listTree(work).isEmpty());
}

} // namespace
