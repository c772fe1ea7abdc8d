#pragma once
// What every window test needs: one application object with the window's pump, settings and
// data folders of its own, the forms it uses, and waits on events instead of sleeps.
#include "engine/NMFtp.h"
#include "tests/gui/support/ScriptedPrompts.h"
#include "tests/support/TempDir.h"

#include <QString>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>

class QWidget;
class TForm1;

namespace tolvex::test {

// Created once per test program, offscreen.
void ensureApplication();

// Runs f as the handler of an event, so that an error escaping it reaches the error box
// as one escaping a click would.
void asEvent(const std::function<void()>& f);

// Every control of window a user operates has a name a screen reader can say, unique for its
// role in the window.
void expectNamedForScreenReaders(QWidget& window);

// Quick connect to 127.0.0.1:port with these fields, clicked as a user clicks; active mode
// unless passive is asked for, plain FTP unless another encryption is. answerLater scripts
// what the connect itself will ask, after the dialog's own answer.
void quickConnect(ScriptedPrompts& prompts, std::uint16_t port, const QString& folder, const QString& user,
                  const QString& password, bool passive = false, TFtpSecurity security = TFtpSecurity::None,
                  const std::function<void()>& answerLater = {});

// Pumps Qt's events (and so the engine's) until ready() holds or ms pass; true when it held.
bool waitFor(const std::function<bool()>& ready, int ms = 10000);

// HOME, XDG_CONFIG_HOME and XDG_DATA_HOME in a fresh folder, the current directory in another;
// everything back and removed afterwards.
class GuiTest : public ::testing::Test {
protected:
    GuiTest();
    ~GuiTest() override;

    // Form1 to Form5 in start-up order, the globals set; gone when the test ends.
    void createForms();

    TempDir home_{"tolvex-home"};
    TempDir local_{"tolvex-local"};
    std::unique_ptr<ScriptedPrompts> prompts_ = std::make_unique<ScriptedPrompts>();

private:
    QString previousDir_;
    std::unique_ptr<TForm1> form1_;
};

}  // namespace tolvex::test
