// SPDX-License-Identifier: MIT
#pragma once

#include "base/prompts.h"

#include <QStringList>
#include <deque>
#include <vector>

/// Prompts for tests: every question is recorded; Yes/No boxes, file dialogs and folder choosers take
/// their answers from a queue filled beforehand. A question with no queued answer of its kind fails the
/// running test (and is answered No / cancelled). Ok-only boxes need no answer.
class ScriptedPrompts : public Prompts {
public:
    enum class Kind { Message, OpenFile, SaveFile, ChooseFolder, Password };
    struct Asked {
        Kind kind;
        QString title;
        QString text;   ///< message text; password prompts: the label
        QString dialog; ///< file dialogs: the dialog's name
        QString filter; ///< file dialogs: the filter
        Icon icon = Icon::None;
        Buttons buttons = Buttons::Ok;
    };

    ~ScriptedPrompts() override;

    void answerYes() { m_answers.push_back({Kind::Message, {}, Answer::Yes}); }
    void answerNo() { m_answers.push_back({Kind::Message, {}, Answer::No}); }
    /// Answers an open dialog; for one that takes several files, `path` may hold several joined by "\n".
    void answerOpenFile(const QString& path) { m_answers.push_back({Kind::OpenFile, path, {}}); }
    void answerSaveFile(const QString& path) { m_answers.push_back({Kind::SaveFile, path, {}}); }
    void answerFolder(const QString& path) { m_answers.push_back({Kind::ChooseFolder, path, {}}); }
    void answerPassword(const QString& text) { m_answers.push_back({Kind::Password, text, Answer::Ok}); }
    void cancelPassword() { m_answers.push_back({Kind::Password, {}, Answer::No}); }

    /// Every question asked so far, in order.
    const std::vector<Asked>& asked() const { return m_asked; }
    /// The texts of the message boxes shown so far.
    QStringList messages() const;
    void clear() { m_asked.clear(); }

    Answer message(QWidget* parent, const QString& title, const QString& text, Icon icon, Buttons buttons) override;
    QString openFile(QWidget* parent, const FileRequest& request) override;
    QStringList openFiles(QWidget* parent, const FileRequest& request) override;
    QString saveFile(QWidget* parent, const FileRequest& request) override;
    QString chooseFolder(QWidget* parent, const QString& title) override;
    std::optional<QString> password(QWidget* parent, const QString& title, const QString& label) override;

private:
    struct Queued {
        Kind kind;
        QString path;
        Answer answer;
    };
    bool take(Kind kind, Queued& out);

    std::deque<Queued> m_answers;
    std::vector<Asked> m_asked;
};
