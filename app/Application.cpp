/*
 * Delivers the program's events so that a standard exception from a handler ends in an error box
 * instead of leaving the event loop. Each notify() call keeps one entry in stoppedHandlers, which
 * hideErrorsOfStoppedOperations() marks and the catch block reads. showError() builds the text,
 * using the character set and the note supplied through the two setters.
 */
#include "app/Application.h"

#include "app/Display.h"
#include "app/Icons.h"
#include "app/Language.h"
#include "app/Prompts.h"
#include "engine/NMFtp.h"
#include "platform/ApplicationErrors.h"

#include <QLocale>

#include <vector>

namespace {
// One entry per handler under way, innermost last: true once the operation it runs was stopped.
std::vector<char> stoppedHandlers;
std::function<QString(const QString&)> errorNote;
std::function<platform::Charset()> replyCharset;
}

Application::Application(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("tolvex"));
    setApplicationDisplayName(QStringLiteral("TOLVEX"));
    setWindowIcon(programIcon());
    if (std::unique_ptr<QTranslator> translator = translatorFor(QLocale::system().uiLanguages())) {
        // The parent link makes the application own the translator, since installTranslator() does
        // not take ownership.
        translator->setParent(this);
        installTranslator(translator.release());
    }
    // Errors raised where no handler can receive them (a timer tick) go to the same box.
    platform::setExceptionHandler([](const std::exception& e) { showError(e); });
}

Application::~Application() { platform::setExceptionHandler({}); }

bool Application::notify(QObject* receiver, QEvent* event)
{
    stoppedHandlers.push_back(false);
    // Declared outside the try, so the entry is still there for the catch block and is popped on
    // every way out.
    struct Leave {
        ~Leave() { stoppedHandlers.pop_back(); }
    } leave;
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        if (!stoppedHandlers.back())
            showError(e);
    }
    return false;
}

// With three handlers under way the first two are marked and the third still shows its errors;
// with one or none nothing changes.
void Application::hideErrorsOfStoppedOperations()
{
    // The innermost handler is the one stopping them.
    for (std::size_t i = 0; i + 1 < stoppedHandlers.size(); ++i)
        stoppedHandlers[i] = true;
}

std::size_t Application::handlersRunning() { return stoppedHandlers.size(); }

QString Application::errorText(const char* message, platform::Charset charset)
{
    QString text = displayText(message, charset);
    // A text ending in "d" gains a period; one ending in "!" sorts before it and stays as it is.
    if (!text.isEmpty() && text.back() > QLatin1Char('.'))
        text.append(QLatin1Char('.'));
    return text;
}

void Application::setErrorNote(std::function<QString(const QString&)> note) { errorNote = std::move(note); }

void Application::setReplyCharset(std::function<platform::Charset()> charset) { replyCharset = std::move(charset); }

void Application::showError(const std::exception& error)
{
    const bool reply = dynamic_cast<const FTPException*>(&error) != nullptr;
    QString text = errorText(error.what(), reply && replyCharset ? replyCharset() : platform::Charset::automatic);
    if (const QString note = errorNote ? errorNote(text) : QString(); !note.isEmpty())
        text.append(QStringLiteral("\n\n")).append(note);
    prompts().error(text);
}
