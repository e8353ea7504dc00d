// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>
#include <optional>

class MainWindow;
class Prompts;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

/// The zip dialog: a source folder and a destination folder; Zip packs the source's tree into an archive
/// in the destination named after the source. One object serves the whole run; open() shows it afresh
/// each time, while the source-picked flag lives on between showings.
class frmZip : public QWidget {
    Q_OBJECT
public:
    explicit frmZip(MainWindow& main);
    /// Resets the controls to their designed state, runs the start-up steps and shows the dialog centred.
    void open();

    void Form_Load();
    void Timer1_Timer();
    void Label3_Click();
    void Label4_Click();
    void cmdZiping_Click();
    void cmdExit_Click();

    /// Set when the user picks a source with Label3; cleared after a successful zip.
    bool sourcePicked() const { return m_sourcePicked; }

    QLabel* Label2 = nullptr;
    QLineEdit* txtSource = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* txtDestination = nullptr;
    QLabel* Label4 = nullptr;
    QPushButton* cmdZiping = nullptr;
    QPushButton* cmdExit = nullptr;
    QCheckBox* chkPassword = nullptr;
    QTimer* Timer1 = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    /// Shows the main window again and hides the dialog.
    void unload();
    void pickFolder(QLineEdit* field);
    void say(const QString& text);
    /// Asks for a new password twice, until both are the same; nullopt when the user cancels.
    std::optional<QString> askNewPassword();

    MainWindow& m_main;
    Prompts& m_prompts;
    bool m_sourcePicked = false;
    bool m_closeAfterRun = false; ///< the user cancelled the zip to close the dialog
};
