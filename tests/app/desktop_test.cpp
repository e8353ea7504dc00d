// SPDX-License-Identifier: MIT
// The program among the other programs of the desktop: files dropped from a file manager, and archives
// opened from the command line or a file manager's "Open with".
#include "app/startup.h"
#include "support/form1fixture.h"
#include "support/peers.h"
#include "support/testfiles.h"

#include <QCoreApplication>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

namespace {

using Desktop = Form1Fixture;

/// Drops `paths` on the working-set list as a file manager would; true when the list took the drop.
bool dropOnList(QTreeWidget* list, const QStringList& paths) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& p : paths)
        urls << QUrl::fromLocalFile(p);
    data.setUrls(urls);
    // As during a real drag: the list must take the drag's entry before the drop reaches it.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list->viewport(), &drop);
    return drop.isAccepted();
}

TEST_F(Desktop, DroppedFilesAreAddedAndADroppedFolderIsRefused) {
    for (const char* name : {"one.txt", "two.txt", "three.txt"})
        testfiles::write(tmp.filePath(QStringLiteral("in/") + name), name);
    testfiles::makeFolders(tmp.filePath("in"), {"sub"});

    // Before a working set is started, Add cannot be pressed, and a drop is not taken either.
    EXPECT_FALSE(dropOnList(list(), {tmp.filePath("in/one.txt")}));
    EXPECT_EQ(list()->topLevelItemCount(), 0);

    click("New");
    EXPECT_TRUE(dropOnList(list(), {tmp.filePath("in/one.txt"), tmp.filePath("in/two.txt"),
                                    tmp.filePath("in/three.txt"), tmp.filePath("in/sub")}));
    EXPECT_EQ(column(1), (QStringList{"one.txt", "two.txt", "three.txt"}));
    EXPECT_EQ(testfiles::listTree(work), (QStringList{"one.txt", "three.txt", "two.txt"}));
    EXPECT_EQ(prompts.messages(), QStringList{"'" + tmp.filePath("in/sub") +
                                              "' is a folder and was not added: only files can be added to the "
                                              "working set."});
}

TEST_F(Desktop, AnArchiveNamedOnTheCommandLineIsOpened) {
    testfiles::write(tmp.filePath("src/a.txt"), "a");
    testfiles::write(tmp.filePath("src/deep/b.txt"), "b");
    peers::zipFolder(tmp.filePath("src"), tmp.filePath("x.zip"));
    startProgram(*form, {tmp.filePath("x.zip")});
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(column(1), (QStringList{"b.txt", "a.txt"}));
    EXPECT_EQ(form->shared().currentArchivePath, tmp.filePath("x.zip"));
    EXPECT_TRUE(prompts.messages().isEmpty());
}

TEST_F(Desktop, ANonArchiveOnTheCommandLineGetsOpensBox) {
    testfiles::write(tmp.filePath("notes.txt"), "not a zip archive");
    startProgram(*form, {tmp.filePath("notes.txt")});
    ASSERT_EQ(prompts.messages().size(), 1);
    EXPECT_TRUE(prompts.messages().constFirst().contains("not a zip archive"))
        << prompts.messages().join("").toStdString();
    EXPECT_EQ(list()->topLevelItemCount(), 0);
}

TEST(HelpPage, FoundBesideTheProgramOrWhereItIsInstalled) {
    QTemporaryDir tmp;
    QDir().mkpath(tmp.filePath("usr/bin"));
    // Found nowhere: the place beside the program, for the about window to name.
    EXPECT_EQ(helpPageFor(tmp.filePath("usr/bin")), tmp.filePath("usr/bin/help.html"));
    testfiles::write(tmp.filePath("usr/share/queldra-banto/help.html"), "installed");
    EXPECT_EQ(helpPageFor(tmp.filePath("usr/bin")), tmp.filePath("usr/share/queldra-banto/help.html"));
    testfiles::write(tmp.filePath("usr/bin/help.html"), "build folder");
    EXPECT_EQ(helpPageFor(tmp.filePath("usr/bin")), tmp.filePath("usr/bin/help.html"));
}

TEST_F(Desktop, NoArgumentsJustShowsTheWindow) {
    startProgram(*form, {});
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(prompts.asked().empty());
}

} // namespace
