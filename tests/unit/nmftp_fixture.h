#pragma once
// What the TNMFTP tests share: one log of the component's events in firing order, and a
// component logged in to a scripted server.
#include "engine/NMFtp.h"
#include "platform/MessageQueue.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/ScriptedFtpServer.h"
#include "tests/support/SocketPeer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tolvex::test {
namespace {

// Table cases print as their name in test listings, not as bytes.
template <typename Case>
requires requires(const Case& c) { c.name; }
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

}  // namespace

inline std::string cmdName(TCmdType type)
{
    static const char* const names[] = {"ctChangeDir", "ctMakeDir", "ctDelete", "ctRemoveDir", "ctList", "ctRename",
        "ctUploadRestore", "ctDownloadRestore", "ctDownload", "ctUpload", "ctUploadAppend", "ctReInit", "ctAllocate",
        "ctNList", "ctDoCommand", "ctCurrentDir"};
    return names[type];
}

// Records every event of a TNMFTP as one text ("success ctList", "connect", ...) and the
// status texts of level 1 apart.
struct FtpEvents {
    std::vector<std::string> log;
    std::vector<std::string> status;
    std::vector<std::string> items;
    bool handleFailures = false;

    void attach(TNMFTP& ftp)
    {
        ftp.ReportLevel = 1;
        ftp.OnStatus = [this](TComponent*, const std::string& text) { status.push_back(text); };
        ftp.OnSuccess = [this](TCmdType type) { log.push_back("success " + cmdName(type)); };
        ftp.OnFailure = [this](bool& handled, TCmdType type) {
            log.push_back("failure " + cmdName(type));
            handled = handleFailures;
        };
        ftp.OnUnSupportedFunction = [this](TCmdType type) { log.push_back("unsupported " + cmdName(type)); };
        ftp.OnConnect = [this](TComponent*) { log.push_back("connect"); };
        ftp.OnConnectionFailed = [this](TComponent*) { log.push_back("connection failed"); };
        ftp.OnDisconnect = [this](TComponent*) { log.push_back("disconnect"); };
        ftp.OnTransactionStart = [this](TComponent*) { log.push_back("start"); };
        ftp.OnTransactionStop = [this](TComponent*) { log.push_back("stop"); };
        ftp.OnListItem = [this](const std::string& line) { items.push_back(line); };
    }

    bool reported(const std::string& text) const
    {
        for (const std::string& s : status)
            if (s == text)
                return true;
        return false;
    }
};

// Runs action from the message pump, that is from inside whatever wait runs next.
class FromPump {
public:
    explicit FromPump(std::function<void()> action)
        : target_(platform::createTarget([action = std::move(action)](const platform::Message&) { action(); }))
    {
    }
    ~FromPump() { platform::destroyTarget(target_); }
    FromPump(const FromPump&) = delete;
    FromPump& operator=(const FromPump&) = delete;
    void post() { platform::postMessage(target_, platform::WM_USER, 0, 0); }

private:
    platform::Handle target_;
};

// The test's own end of the next data connection, connected at the first pump of the
// next transfer. The scripted server takes a connection that the client resets at once
// (a refused peer, an abort, a failed local file) for a failed connect; this one does not.
class OwnDataConnection {
public:
    explicit OwnDataConnection(TNMFTP& ftp, const char* from = nullptr)
        : connect_([this, &ftp, from] {
            if (!connection && ftp.DataSocket) {
                platform::SockAddrIn listening;
                platform::getSockName(ftp.DataSocket->Socket, &listening);
                connection = connectToLoopback(platform::networkToHost16(listening.port), from);
            }
        })
    {
        connect_.post();
    }

    std::optional<PeerConnection> connection;

private:
    FromPump connect_;
};

class NmftpTest : public ::testing::Test {
protected:
    NmftpTest()
    {
        ftp.Host = "127.0.0.1";
        ftp.Port = server.port();
        ftp.UserID = "user";
        ftp.Password = "secret";
        events.attach(ftp);
        // A script that stops early must fail the test, not leave the client waiting for
        // a data connection that never comes.
        watchdog.SetInterval(30000);
        watchdog.SetOnTimer([this](TComponent*) {
            ADD_FAILURE() << "the client still waited after 30 s";
            ftp.Abort();
            ftp.Cancel();
        });
    }

    ScriptedFtpServer& greetAndLogin()
    {
        return server.send("220 ready\r\n")
            .expect("USER user")
            .send("331 password\r\n")
            .expect("PASS secret")
            .send("230 logged in\r\n");
    }

    // Starts the script and logs in; the log then starts after the login.
    void connect()
    {
        server.start();
        ftp.Connect();
        events.log.clear();
        events.status.clear();
    }

    // Commands after USER and PASS, with the PORT argument shown as "PORT *".
    std::vector<std::string> sentAfterLogin() const
    {
        std::vector<std::string> sent = server.commands();
        sent.erase(sent.begin(), sent.begin() + std::min<std::size_t>(2, sent.size()));
        for (std::string& line : sent)
            if (line.rfind("PORT 127,0,0,1,", 0) == 0)
                line = "PORT *";
        return sent;
    }

    ScriptedFtpServer server;
    FtpEvents events;
    TNMFTP ftp{nullptr};
    TThreadTimer watchdog{nullptr};
};

enum class Op { list, download, upload, downloadRestore, uploadRestore };

class TransferTest : public NmftpTest {
protected:
    // The script's end closes the control connection while the client may still read it.
    TransferTest()
    {
        ftp.OnDisconnect = nullptr;
        dir.write("down", "part");
        up = dir.write("up", "data").string();
    }

    ScriptedFtpServer& port() { return server.expectAny().send("200 PORT ok\r\n"); }
    std::string local(const std::string& name) const { return (dir.path() / name).string(); }

    // On the remote file "f": downloads into "new", resumes "down" (4 bytes), sends "up"
    // (4 bytes, from 2 on a restart).
    void run(Op op)
    {
        switch (op) {
        case Op::list:
            return ftp.List();
        case Op::download:
            return ftp.Download("f", local("new"));
        case Op::upload:
            return ftp.Upload(up, "f");
        case Op::downloadRestore:
            return ftp.DownloadRestore("f", local("down"));
        case Op::uploadRestore:
            return ftp.UploadRestore(up, "f", 2);
        }
    }

    TempDir dir{"tolvex-nmftp"};
    std::string up;
};

}  // namespace tolvex::test
