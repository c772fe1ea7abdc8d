#pragma once
// The main window logged in to a server through quick connect.
#include "tests/gui/support/GuiTest.h"
#include "tests/support/ScriptedFtpServer.h"

#include <string>
#include <vector>

namespace tolvex::test {

inline const std::string FolderLine = "drwxr-xr-x   2 ftp  ftp     4096 Mar  12   2001 ";
inline const std::string FileLine = "-rw-r--r--   1 ftp  ftp       17 Jan   1 10:00 ";

// The main window shown, and what its remote pane and status bar show.
class WindowTest : public GuiTest {
protected:
    WindowTest();

    // The names the remote pane shows.
    std::vector<std::string> folders() const;
    std::vector<std::string> files() const;
    QStringList history() const;
    QString status() const;
};

class SessionTest : public WindowTest {
protected:
    // Greeting, USER user, PASS secret, FEAT answered as a server without it answers, and the
    // TYPE L 8 that the window sends on connecting.
    ScriptedFtpServer& login();
    // The same after a greeting the test played itself (and what followed it, an AUTH TLS say).
    ScriptedFtpServer& loginAfterGreeting();
    // A listing of data; the first one of a connection asks SYST first.
    ScriptedFtpServer& listing(const std::string& data, bool first = false);
    // The QUIT that ends a script. A script must not end right after a listing: the server
    // closing the control connection at once races the client's accept of the data connection.
    ScriptedFtpServer& quit();
    // Disconnect clicked, and the script played to its end.
    void disconnectAndCheckScript(CallerLine where = CallerLine::current());
    // Quick connect with these fields, clicked as a user clicks.
    void quickConnect(const QString& folder = QString(), const QString& user = QStringLiteral("user"),
                      const QString& password = QStringLiteral("secret"));
    // Commands after USER and PASS, "PORT *" standing for any PORT.
    std::vector<std::string> sentAfterLogin() const;

    ScriptedFtpServer server;
};

}  // namespace tolvex::test
