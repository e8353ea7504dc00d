// SPDX-License-Identifier: MIT
#pragma once

#include "base/backgroundrun.h"
#include "base/mainwindow.h"
#include "base/workfolder.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

class DirListBox;
class ExtractCommands;
class ImageList;
class OpenCommand;
class Prompts;
class QAction;
class QLabel;
class QPushButton;
class QTimer;
class QToolBar;
class QTreeWidget;
class WorksetCommands;
class ZipUpCommand;
class frmAbout;
class frmZip;
class frmmain;

/// The main window: toolbar, working-set list, the hidden controls other commands keep their state in,
/// and the title ticker. It owns the commands; its handlers forward to them.
class Form1 : public QWidget, public MainWindow {
    Q_OBJECT
public:
    struct Options {
        QString workFolder; ///< empty: the per-user default
        /// Ends the program at once; the default flushes output and exits the process.
        std::function<void(int)> terminate;
        QString helpPage;     ///< empty: help.html beside the program, or where it is installed
        QString zipUpArchive; ///< where Zip Up writes; empty: ZIPTEST.ZIP in the home folder
    };

    Form1(Prompts& prompts, const Options& options, QWidget* parent = nullptr);
    ~Form1() override;

    // Start, ticker, dispatch, exit.
    void Form_Load();
    void Timer1_Timer();
    void Toolbar1_ButtonClick(QAction* button);
    void Form_Unload(int cancel);

    // Working-set rows and commands.
    void AddList(const QString& path);
    void new_Click();
    void add_Click();
    void delete_Click();

    // Open archive.
    void Browse_Click();
    void Search(const QString& folder);
    /// Opens `archive` as Open does after its dialog (the command line and "Open with" come here).
    void openArchive(const QString& archive);

    // Extract commands.
    void extract_ok();
    void Command2_Click();
    void cmdUnzipFile_Click();

    // Zip Up.
    void cmdZip_Click();
    void zip_Click();

    // What the other windows and the commands use of the main window.
    QWidget* window() override { return this; }
    Prompts& prompts() override { return m_prompts; }
    SharedValues& shared() override { return m_shared; }
    QString workFolder() const override { return m_workFolder; }
    QString helpPage() const override { return m_helpPage; }
    bool listHasRows() const override;
    QLabel* currentFolderLabel() override { return lblCurDir; }
    QAction* toolbarButton(int index) const override;
    void terminate(int code) override;
    BackgroundRun& background() override { return m_background; }

    frmmain* splitterWindow() const { return m_frmmain.get(); }
    frmZip* zipDialog() const { return m_frmZip.get(); }
    frmAbout* aboutWindow() const { return m_frmAbout.get(); }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildList();
    void buildHiddenControls();
    void buildToolbar();

    Prompts& m_prompts;
    SharedValues m_shared;
    QString m_workFolder;
    QString m_helpPage;
    std::function<void(int)> m_terminate;
    workfolder::Owner m_owner;
    BackgroundRun m_background;

    // Visible controls.
    QToolBar* Toolbar1 = nullptr;
    QTreeWidget* ListView1 = nullptr;
    // Controls below the visible area.
    QLabel* Picture1 = nullptr;
    QLabel* Picture2 = nullptr;
    ImageList* ImageList1 = nullptr;
    ImageList* ImageList2 = nullptr;
    ImageList* imgToolbar = nullptr;
    DirListBox* dirSearchDirectory = nullptr;
    QTreeWidget* lstFileName = nullptr;
    QLabel* lblTempDir = nullptr;
    QLabel* lblCurDir = nullptr;
    QPushButton* cmdZip = nullptr;
    QPushButton* Command2 = nullptr;
    QPushButton* cmdUnzipFile = nullptr;
    QTimer* Timer1 = nullptr;

    // The commands, in the order they are made: Open uses the working set and the extraction.
    std::unique_ptr<WorksetCommands> m_workset;
    std::unique_ptr<ExtractCommands> m_extract;
    std::unique_ptr<OpenCommand> m_open;
    std::unique_ptr<ZipUpCommand> m_zipUp;

    std::unique_ptr<frmmain> m_frmmain;
    std::unique_ptr<frmZip> m_frmZip;
    std::unique_ptr<frmAbout> m_frmAbout;
};
