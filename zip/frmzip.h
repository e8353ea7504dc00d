// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

class Form1;
class Prompts;

/// The zip dialog. One object serves the whole run; open() shows it afresh each time.
class frmZip : public QWidget {
    Q_OBJECT
public:
    frmZip(Form1& main, Prompts& prompts);
    /// Resets the controls to their designed state, runs the start-up steps and shows the dialog centred.
    void open();

private:
    Form1& m_main;
    Prompts& m_prompts;
};
