// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

/// Every modal question the program asks goes through this interface: message boxes, file dialogs
/// and the folder chooser. Windows receive it in their constructor; the program passes QtPrompts,
/// tests pass scripted answers.
class Prompts {
public:
    enum class Icon { None, Error, Question, Information };
    enum class Buttons { Ok, YesNo }; ///< YesNo has Yes as its default button.
    enum class Answer { Ok, Yes, No };

    /// A file dialog request. `dialog` names the dialog control the program uses ("CommonDialog2",
    /// "opnsav"), so a test can tell which one was shown.
    struct FileRequest {
        QString dialog;
        QString title;         ///< empty: the dialog's own default title
        QString filter;        ///< Qt filter text such as "Zip Files (*.zip)"; empty: every file
        bool mustExist = true; ///< open dialogs only: false accepts a typed name that does not exist
    };

    virtual ~Prompts() = default;

    virtual Answer message(QWidget* parent, const QString& title, const QString& text, Icon icon, Buttons buttons) = 0;
    /// Returns the chosen path, or an empty text when the user cancels.
    virtual QString openFile(QWidget* parent, const FileRequest& request) = 0;
    /// Open dialog that takes several files; an empty list when the user cancels.
    virtual QStringList openFiles(QWidget* parent, const FileRequest& request) = 0;
    /// Returns the chosen path, or an empty text when the user cancels. Asks nothing about overwriting.
    virtual QString saveFile(QWidget* parent, const FileRequest& request) = 0;
    /// Returns the chosen folder, or an empty text when the user cancels.
    virtual QString chooseFolder(QWidget* parent, const QString& title) = 0;
    /// Asks for a password in a masked field; nullopt when the user cancels. The text is not kept.
    virtual std::optional<QString> password(QWidget* parent, const QString& title, const QString& label) = 0;
};

/// The production prompts: QMessageBox and QFileDialog.
class QtPrompts : public Prompts {
public:
    Answer message(QWidget* parent, const QString& title, const QString& text, Icon icon, Buttons buttons) override;
    QString openFile(QWidget* parent, const FileRequest& request) override;
    QStringList openFiles(QWidget* parent, const FileRequest& request) override;
    QString saveFile(QWidget* parent, const FileRequest& request) override;
    QString chooseFolder(QWidget* parent, const QString& title) override;
    std::optional<QString> password(QWidget* parent, const QString& title, const QString& label) override;
};
