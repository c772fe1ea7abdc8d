/*
 * Stands in for the program's prompts with a queue of answers and a log of what was asked. Tests
 * queue answers in the order the questions will come; confirmations, input boxes and dialogs each
 * log themselves and take the front answer through next(). Messages and errors are logged without
 * using one up. Construction installs the object and destruction puts the previous prompts back,
 * so nested instances must end in reverse order.
 */
#include "tests/gui/support/ScriptedPrompts.h"

#include <QDialog>

namespace tolvex::test {

ScriptedPrompts::ScriptedPrompts() : previous_(setPrompts(this)) {}

ScriptedPrompts::~ScriptedPrompts() { setPrompts(previous_); }

// For a modal dialog this means Accepted without touching its fields. An input box given the
// default text returns an empty string, which is still an answer, unlike cancel().
ScriptedPrompts& ScriptedPrompts::answer(const QString& text)
{
    answers_.push_back({true, text, {}});
    return *this;
}

ScriptedPrompts& ScriptedPrompts::cancel()
{
    answers_.push_back({false, {}, {}});
    return *this;
}

ScriptedPrompts& ScriptedPrompts::dialog(OnDialog onDialog)
{
    answers_.push_back({true, {}, std::move(onDialog)});
    return *this;
}

ScriptedPrompts& ScriptedPrompts::dialogResult(int result, std::function<void(QDialog&)> fill)
{
    return dialog([result, fill = std::move(fill)](QDialog& d) {
        if (fill)
            fill(d);
        return result;
    });
}

ScriptedPrompts& ScriptedPrompts::dialogActs(std::function<void(QDialog&)> act)
{
    return dialog([act = std::move(act)](QDialog& d) {
        // A button whose handler refuses the input leaves the dialog visible; the result is then
        // Rejected and showModal() closes it.
        act(d);
        // A dialog its buttons left open would have kept the user there: that is a cancel here.
        return d.isVisible() ? int(QDialog::Rejected) : d.result();
    });
}

ScriptedPrompts& ScriptedPrompts::onMessage(std::function<void(const QString&)> callback)
{
    onMessage_ = std::move(callback);
    return *this;
}

// An empty queue does not stop the test: the question is noted and the callers treat the missing
// answer as a refusal.
std::optional<ScriptedPrompts::Answer> ScriptedPrompts::next(const QString& question)
{
    if (answers_.empty()) {
        unanswered_.append(question);
        return std::nullopt;
    }
    // Moved out first, because pop_front destroys the element.
    Answer answer = std::move(answers_.front());
    answers_.pop_front();
    return answer;
}

void ScriptedPrompts::message(const QString& text)
{
    // Logged before the callback runs, so the callback already finds this message in asked().
    asked_.push_back({Asked::Message, {}, text, {}});
    if (onMessage_)
        onMessage_(text);
}

bool ScriptedPrompts::confirm(const QString& text)
{
    asked_.push_back({Asked::Confirm, {}, text, {}});
    const std::optional<Answer> answer = next(text);
    return answer && answer->accept;
}

std::optional<QString> ScriptedPrompts::inputBox(const QString& caption, const QString& prompt, const QString& value)
{
    asked_.push_back({Asked::Input, caption, prompt, value});
    const std::optional<Answer> answer = next(caption);
    if (!answer || !answer->accept)
        return std::nullopt;
    return answer->text;
}

std::optional<QString> ScriptedPrompts::passwordBox(const QString& caption, const QString& prompt)
{
    asked_.push_back({Asked::Password, caption, prompt, {}});
    const std::optional<Answer> answer = next(caption);
    if (!answer || !answer->accept)
        return std::nullopt;
    return answer->text;
}

int ScriptedPrompts::showModal(QDialog& dialog)
{
    asked_.push_back({Asked::Modal, dialog.objectName(), dialog.windowTitle(), {}});
    const std::optional<Answer> answer = next(dialog.objectName());
    // Clears the result of an earlier showing, since dialogActs() reads result() after the buttons
    // have acted.
    dialog.setResult(0);
    dialog.show();
    int result = QDialog::Rejected;
    if (answer && answer->onDialog)
        result = answer->onDialog(dialog);
    else if (answer && answer->accept)
        result = QDialog::Accepted;
    // A dialog closed by its own button is left alone; otherwise done() hides it and stores the
    // result, so it never stays open after the answer.
    if (dialog.isVisible())
        dialog.done(result);
    return result;
}

void ScriptedPrompts::error(const QString& text)
{
    asked_.push_back({Asked::Error, {}, text, {}});
    if (onMessage_)
        onMessage_(text);
}

QStringList ScriptedPrompts::texts(Asked::Kind kind) const
{
    QStringList list;
    for (const Asked& a : asked_)
        if (a.kind == kind)
            list.append(a.text);
    return list;
}

}  // namespace tolvex::test
