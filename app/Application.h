#pragma once
// The application object: an error that escapes any handler ends that handler and is shown
// in the error box here, and the application goes on.
#include "platform/Charset.h"

#include <QApplication>

#include <cstddef>
#include <exception>
#include <functional>

class Application : public QApplication {
public:
    Application(int& argc, char** argv);
    ~Application() override;

    bool notify(QObject* receiver, QEvent* event) override;

    // The error box's text: a "." is added when the last character sorts after it.
    static QString errorText(const char* message, platform::Charset charset = platform::Charset::automatic);
    // A server's refusal is its reply, read in the character set setReplyCharset() gives.
    static void showError(const std::exception& error);
    static void setReplyCharset(std::function<platform::Charset()> charset);
    // A note the window adds below an error it knows more about, such as which mode to try
    // when a data connection could not be made; it gets the error's text, and empty adds nothing.
    static void setErrorNote(std::function<QString(const QString&)> note);
    // What the operations waiting below the running handler raise once they are stopped is no
    // news to the user who stopped them; errors of everything else are shown as usual.
    static void hideErrorsOfStoppedOperations();
    // Handlers under way, the innermost included: more than one means a handler waits inside
    // another (a command's engine wait, a modal box), so that the window is not idle.
    static std::size_t handlersRunning();
};
