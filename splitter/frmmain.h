// SPDX-License-Identifier: MIT
#pragma once

#include "splitter/partwriter.h"
#include "splitter/splitplan.h"

#include <QString>
#include <QWidget>

class MainWindow;
class Prompts;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;

/// The "SPLITTER" window: source and destination boxes with their "..." dialogs, the size box with its
/// presets, and the split and exit buttons. Controls below the visible area hold the per-part size, the
/// number of parts and the progress of a run. One object serves the whole run; open() shows it afresh.
class frmmain : public QWidget {
    Q_OBJECT
public:
    explicit frmmain(MainWindow& main);
    ~frmmain() override;

    /// Resets the controls to their designed state, runs Form_Load and shows the window centred.
    void open();

    // Handlers.
    void Form_Load();
    void Timer2_Timer();
    void chkup_Click();
    void cmbsize_Click();
    void txtsize_Change();
    void cmdopen_Click();
    void cmdsave_Click();
    void cmddoit_Click();
    void cmdjoin_Click();
    void Command1_Click();
    void splsize_Click();
    void splnum_Click();
    void splsize_DblClick();

    // The plan state (filesize, part size, partcount) and the names of the last split; they outlive the
    // window being closed.
    split::Plan plan;
    QString partname;
    QString sourcename;

    // Visible controls.
    QLabel* lblfname = nullptr;
    QLineEdit* openfile = nullptr;
    QPushButton* cmdopen = nullptr;
    QLabel* lblsdf = nullptr;
    QLineEdit* savefile = nullptr;
    QPushButton* cmdsave = nullptr;
    QGroupBox* frasas = nullptr;
    QLineEdit* txtsize = nullptr;
    QComboBox* cmbusewhat = nullptr;
    QComboBox* cmbsize = nullptr;
    QPushButton* chkup = nullptr;
    QLabel* Label7 = nullptr;
    QLabel* Label8 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* lblSize = nullptr;
    QPushButton* cmddoit = nullptr;
    QPushButton* cmdjoin = nullptr;
    QPushButton* Command1 = nullptr;
    // Controls below the visible area.
    QLineEdit* splsize = nullptr;
    QLineEdit* splnum = nullptr;
    QProgressBar* progress = nullptr;
    QLabel* current = nullptr;
    QTimer* Timer2 = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Background { Normal, Locked, Marked };

    void buildControls();
    void buildFileRows();
    void buildSizeFrame();
    void buildSizeLabels();
    void buildButtons();
    void buildHiddenControls();
    void connectHandlers();
    void resetControls();
    void setBackground(QLineEdit* box, Background background);
    QLineEdit* box(split::Box which) const;
    split::Mode mode() const;
    void refreshSizeLabel();
    void refuse(const split::Refusal& refusal);

    // The split command's steps: each false return ends the command with the window left open.
    void clearMarks();
    bool checkPlan();
    bool runSplit();
    bool offerDeleteOption();
    void closeWindow();

    MainWindow& m_main;
    Prompts& m_prompts;
    split::SplitOutcome m_lastSplit; ///< where the last split put its parts and scripts, and their sizes
    bool m_closeAfterRun = false;    ///< the user cancelled the run to close the window
    bool m_splitting = false;        ///< a split is running; a second press of the split button is ignored
};
