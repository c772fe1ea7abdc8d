#pragma once
// Every modal question of the window goes through here: the application answers with real
// dialogs, tests with a script, so no test ever blocks on a dialog.
#include <QString>

#include <optional>

class QDialog;

class Prompts {
public:
    virtual ~Prompts() = default;

    // A plain message box: the text, OK, the application's title.
    virtual void message(const QString& text) = 0;
    // A confirmation with OK and Cancel; true for OK.
    virtual bool confirm(const QString& text) = 0;
    // An input box; nothing when it was cancelled.
    virtual std::optional<QString> inputBox(const QString& caption, const QString& prompt, const QString& value) = 0;
    // An input box whose typed characters are masked, starting empty.
    virtual std::optional<QString> passwordBox(const QString& caption, const QString& prompt) = 0;
    // Shows a dialog form modally and gives its result (QDialog::Accepted, Rejected or the
    // form's own code).
    virtual int showModal(QDialog& dialog) = 0;
    // The application's error box: the text as given, an error icon, OK, the title "TOLVEX".
    virtual void error(const QString& text) = 0;
};

// The prompts in use; real dialogs unless a test installed its own.
Prompts& prompts();
// Installs prompts (null: back to the real dialogs); returns the previous ones.
Prompts* setPrompts(Prompts* replacement);
