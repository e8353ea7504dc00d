// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

class BackgroundRun;
class Prompts;
class QAction;
class QLabel;
class QWidget;

/// The values the commands of the program share: what the folder picker chose last, the archive the next
/// extraction reads, the folder it writes into, whether it (and Zip Up) shows a success message, and the
/// program's title. The main window owns the one instance.
struct SharedValues {
    QString selectedPath;
    QString currentArchivePath;
    QString targetFolder;
    bool successMessage = false;
    QString title;
};

/// What the other windows and the commands may use of the main window. The main window implements it;
/// nothing outside app/ knows the main window itself.
class MainWindow {
public:
    virtual ~MainWindow() = default;

    /// The main window as a widget: shown again when another window closes, and the parent of its boxes.
    virtual QWidget* window() = 0;
    virtual Prompts& prompts() = 0;
    virtual SharedValues& shared() = 0;
    /// The folder the working set is kept in.
    virtual QString workFolder() const = 0;
    /// The help page the about window shows.
    virtual QString helpPage() const = 0;
    /// Whether the working-set list has rows: the zip commands then zip the work folder.
    virtual bool listHasRows() const = 0;
    /// The hidden label that holds the folder a zip command packs.
    virtual QLabel* currentFolderLabel() = 0;
    /// A toolbar button by its index from 1, as the button table counts them.
    virtual QAction* toolbarButton(int index) const = 0;
    /// Ends the program at once, without any clean-up.
    virtual void terminate(int code) = 0;
    /// Where long work runs off the window's thread; one run at a time for the whole program.
    virtual BackgroundRun& background() = 0;
};
