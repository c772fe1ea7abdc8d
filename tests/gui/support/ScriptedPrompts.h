#pragma once
// Prompts for tests: each question takes the next scripted answer and everything asked is
// recorded, so no test ever blocks on a dialog.
#include "app/Prompts.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace tolvex::test {

struct Asked {
    enum Kind { Message, Confirm, Input, Password, Modal, Error };
    Kind kind;
    QString caption;  // input boxes; the dialog's objectName for Modal
    QString text;     // the message, the prompt
    QString value;    // the value an input box started with
};

class ScriptedPrompts : public Prompts {
public:
    // A dialog answer runs on the dialog, shown but not modal, and gives the result.
    using OnDialog = std::function<int(QDialog&)>;

    ScriptedPrompts();  // installs itself
    ~ScriptedPrompts() override;
    ScriptedPrompts(const ScriptedPrompts&) = delete;
    ScriptedPrompts& operator=(const ScriptedPrompts&) = delete;

    // Confirmation OK, or an input box answered with text.
    ScriptedPrompts& answer(const QString& text = QString());
    // Confirmation or input box cancelled.
    ScriptedPrompts& cancel();
    ScriptedPrompts& dialog(OnDialog onDialog);
    // fill runs on the dialog, then the dialog closes with result.
    ScriptedPrompts& dialogResult(int result, std::function<void(QDialog&)> fill = {});
    // act presses the dialog's own buttons; the result is what they closed it with.
    ScriptedPrompts& dialogActs(std::function<void(QDialog&)> act);
    // Runs when a message or error box appears (to click Abort in the middle of an operation, say).
    ScriptedPrompts& onMessage(std::function<void(const QString&)> callback);

    void message(const QString& text) override;
    bool confirm(const QString& text) override;
    std::optional<QString> inputBox(const QString& caption, const QString& prompt, const QString& value) override;
    std::optional<QString> passwordBox(const QString& caption, const QString& prompt) override;
    int showModal(QDialog& dialog) override;
    void error(const QString& text) override;

    const std::vector<Asked>& asked() const { return asked_; }
    QStringList messages() const { return texts(Asked::Message); }
    QStringList errors() const { return texts(Asked::Error); }
    // Answers left over, and questions that came without an answer.
    std::size_t unused() const { return answers_.size(); }
    const QStringList& unanswered() const { return unanswered_; }

private:
    struct Answer {
        bool accept = true;
        QString text;
        OnDialog onDialog;
    };

    std::optional<Answer> next(const QString& question);
    QStringList texts(Asked::Kind kind) const;

    std::deque<Answer> answers_;
    std::vector<Asked> asked_;
    QStringList unanswered_;
    std::function<void(const QString&)> onMessage_;
    Prompts* previous_;
};

}  // namespace tolvex::test
