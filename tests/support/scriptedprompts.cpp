// SPDX-License-Identifier: MIT
#include "support/scriptedprompts.h"

#include <gtest/gtest.h>

// Answers still queued mean the code under test asked fewer questions than the test scripted, and
// this is reported when the prompts object is destroyed with its fixture.
ScriptedPrompts::~ScriptedPrompts() {
    EXPECT_TRUE(m_answers.empty()) << m_answers.size() << " scripted answer(s) were never asked for";
}

QStringList ScriptedPrompts::messages() const {
    QStringList texts;
    for (const Asked& a : m_asked)
        if (a.kind == Kind::Message)
            texts << a.text;
    return texts;
}

// Answers are used strictly in order: the front one must be of the kind asked. On a mismatch the
// queue is left untouched. The failure message reads m_asked.back(), so every caller must record
// its question before calling take.
bool ScriptedPrompts::take(Kind kind, Queued& out) {
    if (m_answers.empty() || m_answers.front().kind != kind) {
        ADD_FAILURE() << "unexpected question of kind " << static_cast<int>(kind) << ": "
                      << m_asked.back().title.toStdString() << " / " << m_asked.back().text.toStdString();
        return false;
    }
    out = m_answers.front();
    m_answers.pop_front();
    return true;
}

Prompts::Answer ScriptedPrompts::message(QWidget*, const QString& title, const QString& text, Icon icon,
                                         Buttons buttons) {
    m_asked.push_back({Kind::Message, title, text, {}, {}, icon, buttons});
    // Ok-only boxes never consume a queued answer, so tests script only the real choices.
    if (buttons == Buttons::Ok)
        return Answer::Ok;
    Queued q;
    // A missing or mismatched answer counts as No.
    return take(Kind::Message, q) ? q.answer : Answer::No;
}

QString ScriptedPrompts::openFile(QWidget*, const FileRequest& request) {
    m_asked.push_back({Kind::OpenFile, request.title, {}, request.dialog, request.filter});
    Queued q;
    return take(Kind::OpenFile, q) ? q.path : QString();
}

QStringList ScriptedPrompts::openFiles(QWidget*, const FileRequest& request) {
    // Recorded as OpenFile, like the single-file dialog, so one answerOpenFile serves either call.
    m_asked.push_back({Kind::OpenFile, request.title, {}, request.dialog, request.filter});
    Queued q;
    // An empty scripted path means the dialog was cancelled, and gives an empty list rather than a
    // list with one empty name.
    if (!take(Kind::OpenFile, q) || q.path.isEmpty())
        return {};
    // For example, "a.zip\nb.zip" gives two paths.
    return q.path.split(QLatin1Char('\n'));
}

QString ScriptedPrompts::saveFile(QWidget*, const FileRequest& request) {
    m_asked.push_back({Kind::SaveFile, request.title, {}, request.dialog, request.filter});
    Queued q;
    return take(Kind::SaveFile, q) ? q.path : QString();
}

QString ScriptedPrompts::chooseFolder(QWidget*, const QString& title) {
    m_asked.push_back({Kind::ChooseFolder, title, {}, {}, {}, Icon::None, Buttons::Ok});
    Queued q;
    return take(Kind::ChooseFolder, q) ? q.path : QString();
}

std::optional<QString> ScriptedPrompts::password(QWidget*, const QString& title, const QString& label) {
    // The label is stored in the text field.
    m_asked.push_back({Kind::Password, title, label, {}, {}, Icon::None, Buttons::Ok});
    Queued q;
    // cancelPassword queues No, which yields nullopt just as a missing answer does.
    // answerPassword's text travels in the queued path field.
    if (!take(Kind::Password, q) || q.answer != Answer::Ok)
        return std::nullopt;
    return q.path;
}
