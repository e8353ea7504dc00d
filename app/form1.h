// SPDX-License-Identifier: MIT
#pragma once

#include "base/apptitle.h"
#include "base/mainwindow.h"
#include "unzip/wizunzip.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>


class DirListBox;
class ImageList;
class Prompts;
class QAction;
class QLabel;
class QPushButton;
class QTimer;
class QToolBar;
class QTreeWidget;
class frmAbout;
class frmZip;
class frmmain;

/// The main window: toolbar, working-set list, the hidden controls other commands keep their state in,
/// and the title ticker. Its handlers are spread over the subsystems they belong to: the working set
/// (workset/), Zip Up (zip/), the extract commands (unzip/).
class Form1 : public QWidget, public MainWindow {
    Q_OBJECT
public:
    struct Options {
        QString workFolder; ///< empty: the per-user default
        /// Ends the program at once; the default flushes output and exits the process.
        std::function<void(int)> terminate;
        QString helpPage; ///< empty: help.html beside the program
    };

    Form1(Prompts& prompts, Options options, QWidget* parent = nullptr);
    ~Form1() override;

    // Start, ticker, dispatch, exit.
    void Form_Load();
    void Timer1_Timer();
    void Toolbar1_ButtonClick(QAction* button);
    void Form_Unload(int cancel);

    // Working-set rows and icons.
    void AddList(const QString& path);
    void AddRow(const QString& path);
    int GetIconIndex(const QString& path);

    // Working-set commands.
    void new_Click();
    void add_Click();
    void delete_Click();

    // Open archive.
    void Browse_Click();
    void Search(const QString& folder);
    void WalkFolder(const QString& path);
    void ListFiles();

    // Extract commands.
    void RunUnzip();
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

    frmmain* splitterWindow() const { return m_frmmain.get(); }
    frmZip* zipDialog() const { return m_frmZip.get(); }
    frmAbout* aboutWindow() const { return m_frmAbout.get(); }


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

    // Extraction state (unzip/).
    DCL m_dcl;                          ///< extraction options record, kept between calls
    USERFUNCTIONS m_userFunctions;      ///< unzip callbacks record
    QByteArray m_zipFileName8;          ///< the 8-bit archive path the options record points at
    QByteArray m_extractDir8;           ///< the 8-bit target folder the options record points at
    unzip::ExtractResult m_unzipResult; ///< the last extraction's outcome: what failed and why

    // Zip Up (zip/).
    QString zipUpArchivePath; ///< where Zip Up writes; empty: ZIPTEST.ZIP in the home folder (tests set it)

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    void buildToolbar();

    Prompts& m_prompts;
    SharedValues m_shared;
    QString m_workFolder;
    QString m_helpPage;
    std::function<void(int)> m_terminate;
    std::unique_ptr<frmmain> m_frmmain;
    std::unique_ptr<frmZip> m_frmZip;
    std::unique_ptr<frmAbout> m_frmAbout;
};
