// SPDX-License-Identifier: MIT
// The production prompts, driven through the real Qt dialogs: a timer finds the modal dialog and answers.
#include "base/prompts.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

/// Answers modal dialogs while it lives: every few milliseconds it hands the active modal dialog to
/// `answer`. It keeps answering until the dialog is gone, because a file dialog may still be loading its
/// folder when the first answer arrives and then stays open.
class ModalAnswerer {
public:
    explicit ModalAnswerer(const std::function<void(QWidget*)>& answer) {
        QObject::connect(&m_timer, &QTimer::timeout, [this, answer] {
            if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->isVisible()) {
                ++m_answers;
                answer(modal);
            }
        });
        m_timer.start(20);
    }
    ~ModalAnswerer() { EXPECT_GT(m_answers, 0) << "no modal dialog appeared"; }

private:
    QTimer m_timer;
    int m_answers = 0;
};

TEST(QtPrompts, MessageBoxShowsTitleTextIconAndYesNoWithYesAsDefault) {
    QtPrompts prompts;
    QString seenTitle, seenText;
    QMessageBox::Icon seenIcon = QMessageBox::NoIcon;
    bool yesIsDefault = false;
    const ModalAnswerer answerer([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        seenTitle = box->windowTitle();
        seenText = box->text();
        seenIcon = box->icon();
        yesIsDefault = static_cast<QAbstractButton*>(box->defaultButton()) == box->button(QMessageBox::Yes);
        box->button(QMessageBox::No)->click();
    });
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
    const QString picked = QDir(tmp.filePath("picked")).canonicalPath();

    QString seenTitle;
    {
        const ModalAnswerer answerer([&](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            ASSERT_NE(dialog, nullptr);
            seenTitle = dialog->windowTitle();
            dialog->setDirectory(picked);
            static_cast<QDialog*>(dialog)->accept();
        });
        EXPECT_EQ(QDir(prompts.chooseFolder(nullptr, "Open Folder")).canonicalPath(), picked);
    }
    EXPECT_EQ(seenTitle, "Open Folder");

    const ModalAnswerer answerer([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
    EXPECT_TRUE(prompts.chooseFolder(nullptr, "Open Folder").isEmpty());
}

TEST(QtPrompts, OpenDialogThatNeedNotExistAcceptsATypedName) {
    QtPrompts prompts;
    QTemporaryDir tmp;
    const QString typed = tmp.filePath("not-there.bin");
    const ModalAnswerer answerer([&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        // Typed, as a user would: selectFile() leaves a focused name box alone.
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        name->setText(typed);
        static_cast<QDialog*>(dialog)->accept();
    });
    Prompts::FileRequest request{"opnsav", "SPLITTER - Select file to split...", QString(), false};
    EXPECT_EQ(prompts.openFile(nullptr, request), typed);
}

} // namespace
