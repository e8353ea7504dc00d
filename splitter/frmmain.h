// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

class Form1;
class Prompts;

/// The "SPLITTER" window. One object serves the whole run; open() shows it afresh each time.
class frmmain : public QWidget {
    Q_OBJECT
public:
    frmmain(Form1& main, Prompts& prompts);
    /// Resets the controls to their designed state, runs the start-up steps and shows the window centred.
    void open();

private:
    Form1& m_main;
    Prompts& m_prompts;
};
