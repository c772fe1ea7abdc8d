/*
 * Provides the real dialogs behind the Prompts interface and the switch that replaces them.
 * prompts() reads the pointer kept by installed() and falls back to DialogPrompts when it is null;
 * setPrompts() changes that pointer.
 */
#include "app/Prompts.h"

#include <QApplication>
#include <QDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

namespace {

const QString& title()
{
    static const QString text = QStringLiteral("TOLVEX");
    return text;
}

class DialogPrompts : public Prompts {
public:
    void message(const QString& text) override
    {
        QMessageBox box(QMessageBox::NoIcon, title(), text, QMessageBox::Ok, QApplication::activeWindow());
        box.exec();
    }

    bool confirm(const QString& text) override
    {
        // Closing the box or pressing Escape counts as Cancel and so gives false.
        QMessageBox box(QMessageBox::Question, title(), text, QMessageBox::Ok | QMessageBox::Cancel,
                        QApplication::activeWindow());
        return box.exec() == QMessageBox::Ok;
    }

    std::optional<QString> inputBox(const QString& caption, const QString& prompt, const QString& value) override
    {
        return ask(caption, prompt, value, QLineEdit::Normal);
    }

    std::optional<QString> passwordBox(const QString& caption, const QString& prompt) override
    {
        return ask(caption, prompt, QString(), QLineEdit::Password);
    }

    int showModal(QDialog& dialog) override { return dialog.exec(); }

    void error(const QString& text) override
    {
        QMessageBox box(QMessageBox::Critical, title(), text, QMessageBox::Ok, QApplication::activeWindow());
        box.exec();
    }

private:
    static std::optional<QString> ask(const QString& caption, const QString& prompt, const QString& value,
                                      QLineEdit::EchoMode echo)
    {
        QInputDialog box(QApplication::activeWindow());
        box.setWindowTitle(caption);
        box.setLabelText(prompt);
        box.setTextValue(value);
        box.setTextEchoMode(echo);
        // An accepted empty entry comes back as an empty string, which differs from the nullopt of
        // a cancelled box.
        if (box.exec() != QDialog::Accepted)
            return std::nullopt;
        return box.textValue();
    }
};

// Returns a reference so that setPrompts() can assign through it; the pointer starts null, which
// stands for the real dialogs.
Prompts*& installed()
{
    static Prompts* current = nullptr;
    return current;
}

}  // namespace

Prompts& prompts()
{
    static DialogPrompts dialogs;
    Prompts* current = installed();
    return current ? *current : dialogs;
}

// Takes no ownership: the replacement must live as long as it is installed. Passing the returned
// pointer back restores the former state, also when it is null.
Prompts* setPrompts(Prompts* replacement)
{
    Prompts* previous = installed();
    installed() = replacement;
    return previous;
}
