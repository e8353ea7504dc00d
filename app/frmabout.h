// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

class MainWindow;
class QTextBrowser;
class QTimer;

/// The about window: the help page beside the program, shown for three seconds next to the main window.
class frmAbout : public QWidget {
    Q_OBJECT
public:
    explicit frmAbout(MainWindow& main);

    /// Shows the window where the main window placed it and starts the three-second timer.
    void showAbout();
    /// The timer's tick: hides this window and shows the main window again, unless another window of the
    /// program (the splitter, the zip dialog) is showing: that one brings it back when it closes.
    void Timer1_Timer();

    QTextBrowser* WebBrowser1 = nullptr;
    QTimer* Timer1 = nullptr;

private:
    void Form_Load();

    MainWindow& m_main;
};
