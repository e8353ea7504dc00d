// SPDX-License-Identifier: MIT
#include "base/prompts.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

// For YesNo, Enter gives Yes and Escape or closing the box gives No, since any result other than
// Yes maps to No. An Ok box answers Ok however it was closed.
Prompts::Answer QtPrompts::message(QWidget* parent, const QString& title, const QString& text, Icon icon,
                                   Buttons buttons) {
    QMessageBox box(parent);
    box.setWindowTitle(title);
    box.setText(text);
    switch (icon) {
    case Icon::None:
        box.setIcon(QMessageBox::NoIcon);
        break;
    case Icon::Error:
        box.setIcon(QMessageBox::Critical);
        break;
    case Icon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    case Icon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    }
    if (buttons == Buttons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    const int result = box.exec();
    if (buttons == Buttons::Ok)
        return Answer::Ok;
    return result == QMessageBox::Yes ? Answer::Yes : Answer::No;
}

QString QtPrompts::openFile(QWidget* parent, const FileRequest& request) {
    // When the file must exist, the static helper is enough. Otherwise AnyFile mode accepts a
    // typed name that does not exist yet.
    if (request.mustExist)
        return QFileDialog::getOpenFileName(parent, request.title, QString(), request.filter);
    QFileDialog dialog(parent, request.title, QString(), request.filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Cancelling, or accepting with nothing selected, gives an empty text.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

QStringList QtPrompts::openFiles(QWidget* parent, const FileRequest& request) {
    return QFileDialog::getOpenFileNames(parent, request.title, QString(), request.filter);
}

QString QtPrompts::saveFile(QWidget* parent, const FileRequest& request) {
    // DontConfirmOverwrite keeps the interface's promise that no overwrite question is asked.
    return QFileDialog::getSaveFileName(parent, request.title, QString(), request.filter, nullptr,
                                        QFileDialog::DontConfirmOverwrite);
}

QString QtPrompts::chooseFolder(QWidget* parent, const QString& title) {
    return QFileDialog::getExistingDirectory(parent, title);
}

std::optional<QString> QtPrompts::password(QWidget* parent, const QString& title, const QString& label) {
    QInputDialog dialog(parent);
    // The object name lets the dialog be found by name while it is open.
    dialog.setObjectName(QStringLiteral("passwordDialog"));
    dialog.setWindowTitle(title);
    dialog.setLabelText(label);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setTextEchoMode(QLineEdit::Password);
    // Cancelling gives nullopt; accepting an empty field gives an empty text, which is a different
    // answer.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}
