// SPDX-License-Identifier: MIT
#pragma once

#include "app/form1.h"
#include "support/scriptedprompts.h"

#include <QAction>
#include <QTemporaryDir>
#include <QToolBar>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

/// A main window on a work folder inside a temporary folder, with scripted prompts and an exit that is
/// recorded instead of ending the test program.
class Form1Fixture : public ::testing::Test {
public:
    QTemporaryDir tmp;
    QString work = tmp.filePath("data/ary");
    ScriptedPrompts prompts;
    std::optional<int> exitCode;
    QString zipUpArchive; ///< set before SetUp to have Zip Up write there
    std::unique_ptr<Form1> form;

    void SetUp() override { form = makeForm(); }

    std::unique_ptr<Form1> makeForm() {
        Form1::Options options;
        options.workFolder = work;
        options.terminate = [this](int code) { exitCode = code; };
        options.helpPage = tmp.filePath("help.html");
        options.zipUpArchive = zipUpArchive;
        return std::make_unique<Form1>(prompts, options);
    }

    /// One of the main window's own controls, found by its name as a user-side test would.
    template <typename T = QWidget> T* control(const char* name) const {
        T* found = form->findChild<T*>(QLatin1String(name), Qt::FindDirectChildrenOnly);
        EXPECT_NE(found, nullptr) << "no control " << name;
        return found;
    }
    QTreeWidget* list() const { return control<QTreeWidget>("ListView1"); }

    /// Clicks the toolbar button with this caption, as a user would.
    void click(const QString& caption) {
        for (QAction* action : control<QToolBar>("Toolbar1")->actions()) {
            if (action->text() == caption) {
                ASSERT_TRUE(action->isEnabled()) << caption.toStdString() << " is disabled";
                action->trigger();
                return;
            }
        }
        FAIL() << "no toolbar button " << caption.toStdString();
    }

    /// The texts of one column of the working-set list, row by row.
    QStringList column(int c) const {
        QStringList texts;
        for (int i = 0; i < list()->topLevelItemCount(); ++i)
            texts << list()->topLevelItem(i)->text(c);
        return texts;
    }

    /// Enabled states of Add, Delete, Extract and Option, in that order.
    std::vector<bool> workingSetButtons() const {
        return {form->toolbarButton(3)->isEnabled(), form->toolbarButton(4)->isEnabled(),
                form->toolbarButton(7)->isEnabled(), form->toolbarButton(8)->isEnabled()};
    }
};
