// SPDX-License-Identifier: MIT
// The production prompts, driven through the real Qt dialogs: a timer finds the modal dialog and answers.
#include "app/prompts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

/// Runs `answer` on the first modal dialog that comes up (polling, so it works whatever the dialog's
/// start-up takes). Fails the test if none appears within a few seconds.
void whenModal(std::function<void(QWidget*)> answer) {
    // The timer has no parent; it deletes itself through deleteLater once it has answered or given
    // up.
    auto* timer = new QTimer;
    // The try counter sits behind a shared pointer so the copied lambda can change it.
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, tries, answer] {
        // No modal widget exists until the dialog's own loop has started. Polling every 10 ms for
        // up to 300 tries waits about three seconds.
        if (QWidget* modal = QApplication::activeModalWidget()) {
            timer->stop();
            timer->deleteLater();
            // The timer is stopped before answering, so the answer runs once even if it spins an
            // event loop itself.
            answer(modal);
        } else if (++*tries > 300) {
            timer->stop();
            timer->deleteLater();
            ADD_FAILURE() << "no modal dialog appeared";
        }
    });
    timer->start(10);
}

TEST(QtPrompts, MessageBoxShowsTitleTextIconAndYesNoWithYesAsDefault) {
    QtPrompts prompts;
    QString seenTitle, seenText;
    QMessageBox::Icon seenIcon = QMessageBox::NoIcon;
    bool yesIsDefault = false;
    whenModal([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        seenTitle = box->windowTitle();
        seenText = box->text();
        seenIcon = box->icon();
        // defaultButton gives a QPushButton; the cast lets it be compared with button(Yes).
        yesIsDefault = static_cast<QAbstractButton*>(box->defaultButton()) == box->button(QMessageBox::Yes);
        // No is clicked, so the returned Answer shows how the button maps.
        box->button(QMessageBox::No)->click();
    });
    // message blocks inside the dialog's event loop, and that loop is where the polling timer
    // fires.
    const auto answer = prompts.message(nullptr, "SPLITTER - Split Confirm", "PROCEED FOR SPLITTING ?",
                                        Prompts::Icon::Question, Prompts::Buttons::YesNo);
    EXPECT_EQ(answer, Prompts::Answer::No);
    EXPECT_EQ(seenTitle, "SPLITTER - Split Confirm");
    EXPECT_EQ(seenText, "PROCEED FOR SPLITTING ?");
    EXPECT_EQ(seenIcon, QMessageBox::Question);
    EXPECT_TRUE(yesIsDefault);
}

TEST(QtPrompts, FolderChooserGivesTheChosenFolderOrNothingOnCancel) {
    QtPrompts prompts;
    QTemporaryDir tmp;
    ASSERT_TRUE(QDir(tmp.path()).mkdir("picked"));
    // Both sides are canonical, so a temporary folder reached through a link still compares equal.
    const QString picked = QDir(tmp.filePath("picked")).canonicalPath();

    QString seenTitle;
    whenModal([&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        seenTitle = dialog->windowTitle();
        dialog->setDirectory(picked);
        static_cast<QDialog*>(dialog)->accept();
    });
    EXPECT_EQ(QDir(prompts.chooseFolder(nullptr, "Open Folder")).canonicalPath(), picked);
    EXPECT_EQ(seenTitle, "Open Folder");

    // A cancelled chooser gives an empty string.
    whenModal([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
    EXPECT_TRUE(prompts.chooseFolder(nullptr, "Open Folder").isEmpty());
}

TEST(QtPrompts, OpenDialogThatNeedNotExistAcceptsATypedName) {
    QtPrompts prompts;
    QTemporaryDir tmp;
    // This path is never created, so the dialog must accept the name of a file that does not
    // exist.
    const QString typed = tmp.filePath("not-there.bin");
    whenModal([&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        dialog->selectFile(typed);
        static_cast<QDialog*>(dialog)->accept();
    });
    Prompts::FileRequest request{"opnsav", "SPLITTER - Select file to split...", QString(), false};
    EXPECT_EQ(prompts.openFile(nullptr, request), typed);
}

} // namespace
