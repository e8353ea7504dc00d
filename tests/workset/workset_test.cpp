// SPDX-License-Identifier: MIT
#include "support/form1fixture.h"
#include "support/testfiles.h"
#include "workset/imagelist.h"
#include "workset/modgeneral.h"
#include "workset/rowtext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTreeWidget>

namespace {

// A 16x16 two-colour XPM: an icon file of its own.
QByteArray xpmIcon(char colour) {
    // Tests of the working-set list on the main form, driven through Form1Fixture. Files are added
    // with AddList or the Add button, removed with delete_Click, and cleared with New. Answers to
    // dialogs are queued beforehand on the fixture's prompts object, which also records each
    // dialog asked and each message shown. Checks read the tree widget's columns, the two image
    // lists that cache row icons, the work folder's contents and the enabled state of the
    // working-set buttons.
    QByteArray xpm = "/* XPM */\nstatic char *i[] = {\n\"16 16 2 1\",\n\"a c #FF0000\",\n\"b c #0000FF\",\n";
    // There is one string per pixel row, every pixel set to the given colour letter, so 'a' gives
    // a solid icon in the first colour and 'b' a solid icon in the second.
    for (int row = 0; row < 16; ++row)
        xpm += "\"" + QByteArray(16, colour) + "\",\n";
    xpm += "};\n";
    return xpm;
}

class WorkingSet : public Form1Fixture {
protected:
    // Writes a file under tmp/src and returns its full path. The default content serves tests
    // where size does not matter.
    QString source(const QString& name, const QByteArray& bytes = "data") {
        QString path = tmp.filePath("src/" + name);
        testfiles::write(path, bytes);
        return path;
    }

    // A row stores its icon index in column 0 under Qt::UserRole. The checks below show that this
    // index counts from 1 into the image lists.
    int iconOf(int row) const { return list()->topLevelItem(row)->data(0, Qt::UserRole).toInt(); }
};

TEST_F(WorkingSet, RowsShowNameSizeDateAndAnIndexThatIsNeverRenumbered) {
    const QString a = source("a.bin", QByteArray(999, 'x'));
    const QString b = source("b.bin", QByteArray(1000, 'x'));
    const QString c = source("c.bin", QByteArray(1999, 'x'));
    for (const QString& p : {a, b, c})
        form->AddList(p);
    EXPECT_EQ(column(1), (QStringList{"a.bin", "b.bin", "c.bin"}));
    // Sizes round down by thousands: 999 bytes shows 0, while 1000 and 1999 bytes both show 1.
    EXPECT_EQ(column(2), (QStringList{"0", "1", "1"}));
    EXPECT_EQ(column(3)[0], rowtext::generalDate(QFileInfo(a).lastModified()));
    // Column 4 holds an index that starts at 0, and columns 0 and 5 stay empty.
    EXPECT_EQ(column(4), (QStringList{"0", "1", "2"}));
    EXPECT_TRUE(column(0).join("").isEmpty());
    EXPECT_TRUE(column(5).join("").isEmpty());

    list()->setCurrentItem(list()->topLevelItem(1));
    form->delete_Click();
    form->AddList(a);
    // After b (index 1) is deleted, two rows remain, and the re-added a gets 2, the row count at
    // that moment. c keeps its 2 and no row is renumbered, so an index can repeat.
    EXPECT_EQ(column(4), (QStringList{"0", "2", "2"}));
}

TEST_F(WorkingSet, TypeIconsAreCachedOncePerExtensionAndOwnIconsOncePerPath) {
    form->AddList(source("one.txt"));
    form->AddList(source("two.txt"));
    form->AddList(source("B.TXT"));
    form->AddList(source("Makefile"));
    const QString icoA = source("a.xpm", xpmIcon('a'));
    const QString icoB = source("b.xpm", xpmIcon('b'));
    form->AddList(icoA);
    form->AddList(icoA);
    form->AddList(icoB);

    // The three .txt names, B.TXT included, share one IDTXT entry and Makefile takes ID. Each own
    // icon is cached once under its path, so adding icoA twice adds one entry.
    EXPECT_EQ(control<ImageList>("ImageList2")->keys(), (QStringList{"IDTXT", "ID", icoA, icoB}));
    EXPECT_EQ(control<ImageList>("ImageList1")->keys(), control<ImageList>("ImageList2")->keys());
    EXPECT_EQ(control<ImageList>("ImageList1")->imageSize(), QSize(16, 16));
    // ImageList2 holds each icon at 32x32, while ImageList1 holds it at 16x16.
    EXPECT_EQ(control<ImageList>("ImageList2")->image(1).size(), QSize(32, 32));
    // Rows map to 1-based entries: the three .txt rows to 1, Makefile to 2, both icoA rows to 3
    // and icoB to 4.
    const std::vector<int> expected{1, 1, 1, 2, 3, 3, 4};
    for (int row = 0; row < 7; ++row)
        EXPECT_EQ(iconOf(row), expected[static_cast<size_t>(row)]) << "row " << row;
    // The own icon is drawn from the file: the red XPM shows red, the blue one blue.
    EXPECT_EQ(control<ImageList>("ImageList1")->image(3).toImage().pixelColor(8, 8), QColor(Qt::red));
    EXPECT_EQ(control<ImageList>("ImageList1")->image(4).toImage().pixelColor(8, 8), QColor(Qt::blue));
}

TEST_F(WorkingSet, NewEmptiesListAndWorkFolderButKeepsTheIconCache) {
    const QString outside = tmp.filePath("outside/keep.txt");
    testfiles::write(outside, "keep");
    testfiles::write(work + "/opened/sub/x.txt", "x");
    // This link in the work folder leads outside it. New must remove the link without deleting
    // what it leads to, as the later read of outside shows.
    ASSERT_TRUE(QFile::link(QFileInfo(outside).absolutePath(), work + "/opened/link"));
    form->AddList(source("a.txt"));

    click("New");
    EXPECT_EQ(list()->topLevelItemCount(), 0);
    EXPECT_TRUE(testfiles::listTree(work).isEmpty());
    EXPECT_EQ(testfiles::read(outside), "keep");
    // After New only the first working-set button stays enabled.
    EXPECT_EQ(workingSetButtons(), (std::vector<bool>{true, false, false, false}));

    form->AddList(source("b.txt"));
    // The .txt key cached before New is reused, so the cache still has one entry and the new row
    // points at it.
    EXPECT_EQ(control<ImageList>("ImageList2")->count(), 1);
    EXPECT_EQ(iconOf(0), 1);
}

TEST_F(WorkingSet, AddCopiesTheChosenFileReplacingOneOfThatName) {
    click("New");
    const QString chosen = source("report.doc", "new content");
    testfiles::write(work + "/report.doc", "old content");
    // Two answers are queued, one for each Add click, and both choose the same file.
    prompts.answerOpenFile(chosen);
    prompts.answerOpenFile(chosen);
    click("Add");
    click("Add");

    ASSERT_EQ(prompts.asked().size(), 2u);
    EXPECT_EQ(prompts.asked()[0].dialog, "CommonDialog2");
    EXPECT_TRUE(prompts.asked()[0].filter.isEmpty());
    // The second copy overwrote the first copy and the older file of that name, leaving one file
    // but two rows.
    EXPECT_EQ(testfiles::read(work + "/report.doc"), "new content");
    EXPECT_EQ(testfiles::listTree(work), QStringList{"report.doc"});
    EXPECT_EQ(column(1), (QStringList{"report.doc", "report.doc"}));
    // Add enables Extract, not Delete.
    EXPECT_EQ(workingSetButtons(), (std::vector<bool>{true, false, true, false}));
}

TEST_F(WorkingSet, AddCancelledChangesNothing) {
    click("New");
    // An empty answer is a cancelled dialog; the list and buttons must stay as New left them.
    prompts.answerOpenFile(QString());
    click("Add");
    EXPECT_EQ(list()->topLevelItemCount(), 0);
    EXPECT_EQ(workingSetButtons(), (std::vector<bool>{true, false, false, false}));
    EXPECT_EQ(prompts.asked().size(), 1u);
}

TEST_F(WorkingSet, AddThatCannotCopyListsNothingAndSaysWhy) {
    click("New");
    const QString missing = tmp.filePath("src/typed-but-missing.txt");
    const QString copyItself = work + "/already.txt";
    testfiles::write(copyItself, "in the work folder");
    // The first pick does not exist, and the second already lies in the work folder, so it would
    // be copied onto itself. Each Add must fail with its own message and list nothing.
    prompts.answerOpenFile(missing);
    prompts.answerOpenFile(copyItself);
    click("Add");
    click("Add");
    EXPECT_EQ(list()->topLevelItemCount(), 0);
    ASSERT_EQ(prompts.messages().size(), 2);
    EXPECT_TRUE(prompts.messages()[0].contains(missing));
    EXPECT_EQ(prompts.asked()[1].title, "QUELDRA BANTO");
    // The file that would have been copied onto itself keeps its content.
    EXPECT_EQ(testfiles::read(copyItself), "in the work folder");
    EXPECT_EQ(testfiles::listTree(work), QStringList{"already.txt"});
}

TEST_F(WorkingSet, DeleteRemovesExactlyTheSelectedRowsFile) {
    testfiles::write(work + "/a.txt", "a");
    testfiles::write(work + "/docs/a.txt", "nested");
    testfiles::write(work + "/b.txt", "b");
    // A row listed from a sub-folder removes its own file, not the same-named one at the top.
    form->AddList(work + "/docs/a.txt");
    form->AddList(work + "/b.txt");
    list()->setCurrentItem(list()->topLevelItem(0));
    form->delete_Click();
    EXPECT_EQ(column(1), QStringList{"b.txt"});
    EXPECT_EQ(testfiles::listTree(work), (QStringList{"a.txt", "b.txt", "docs/"}));

    // The work folder is the program's own: a read-only copy goes too.
    QFile(work + "/b.txt").setPermissions(QFileDevice::ReadOwner);
    list()->setCurrentItem(list()->topLevelItem(0));
    form->delete_Click();
    EXPECT_EQ(testfiles::listTree(work), (QStringList{"a.txt", "docs/"}));

    list()->clear();
    // With no rows there is no current item, so delete does nothing and shows no message.
    form->delete_Click();
    EXPECT_EQ(testfiles::listTree(work), (QStringList{"a.txt", "docs/"}));
    EXPECT_TRUE(prompts.messages().isEmpty());
}

TEST_F(WorkingSet, DeleteOfAnAddedFileRemovesItsCopyNotTheChosenFile) {
    const QString chosen = tmp.filePath("outside/report.txt");
    testfiles::write(chosen, "mine");
    click("New");
    prompts.answerOpenFile(chosen);
    click("Add");
    ASSERT_TRUE(QFileInfo::exists(work + "/report.txt"));
    list()->setCurrentItem(list()->topLevelItem(0));
    form->delete_Click();
    EXPECT_FALSE(QFileInfo::exists(work + "/report.txt"));
    // Delete removes the copy in the work folder, while the file first chosen stays untouched.
    EXPECT_TRUE(QFileInfo::exists(chosen));
}

TEST_F(WorkingSet, AddTakesSeveralFilesAndRefusesAFolderByName) {
    testfiles::write(tmp.filePath("in/one.txt"), "1");
    testfiles::write(tmp.filePath("in/two.txt"), "22");
    testfiles::makeFolders(tmp.filePath("in"), {"sub"});
    // Several picks come back as one answer joined by newlines. The folder among them is refused,
    // while the files on either side of it are still copied.
    prompts.answerOpenFile(
        QStringList{tmp.filePath("in/one.txt"), tmp.filePath("in/sub"), tmp.filePath("in/two.txt")}.join('\n'));
    click("New");
    click("Add");
    EXPECT_EQ(column(1), (QStringList{"one.txt", "two.txt"}));
    EXPECT_EQ(testfiles::listTree(work), (QStringList{"one.txt", "two.txt"}));
    EXPECT_EQ(prompts.messages(),
              QStringList{"'" + tmp.filePath("in/sub") +
                          "' is a folder and was not added: only files can be added to the working set."});
}

TEST_F(WorkingSet, FolderPickerLeavesTheChoiceOrNothingInTheSelectedPath) {
    QString selected = "/was/here";
    prompts.answerFolder(QString());
    // A cancelled picker returns empty and also clears the caller's selected path.
    EXPECT_TRUE(BrowseFolder(prompts, nullptr, selected, "Open Folder").isEmpty());
    EXPECT_TRUE(selected.isEmpty());
    prompts.answerFolder("/");
    EXPECT_EQ(BrowseFolder(prompts, nullptr, selected, "Open Folder"), "/");
    EXPECT_EQ(selected, "/");
    // The caption passed in becomes the title of the prompt.
    EXPECT_EQ(prompts.asked()[0].title, "Open Folder");
}

} // namespace
