#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/LoopbackSocket.h"
#include "tests/support/TestCa.h"

namespace tolvex::test {

// A loopback FTP peer playing a fixed script on its own thread, so that a client pumping its own
// loop on the test thread meets a real socket peer. Steps are recorded before start() and played in
// order. Every wait is bounded; a step that cannot be played records a failure and ends the script,
// and when the script ends every connection it still holds is closed.
class ScriptedFtpServer {
public:
    // Listens on 127.0.0.1 at once, so port() is known before start(). waitBound limits each wait
    // for the client (accept, a command line, connect, data, close).
    explicit ScriptedFtpServer(std::chrono::milliseconds waitBound = std::chrono::seconds(20));
    ~ScriptedFtpServer();
    ScriptedFtpServer(const ScriptedFtpServer&) = delete;
    ScriptedFtpServer& operator=(const ScriptedFtpServer&) = delete;

    std::uint16_t port() const;

    // Implicit first step when the script starts otherwise; later ones accept another control
    // connection, leaving the current one open until the script ends.
    ScriptedFtpServer& acceptControl();
    ScriptedFtpServer& send(std::string bytes);
    // Repeats chunk on the control connection until the client closes or resets it, for at most 60 s.
    ScriptedFtpServer& sendUntilClosed(std::string chunk);
    // Next command line up to LF, compared without its CR LF; a mismatch is recorded and play goes on.
    ScriptedFtpServer& expect(std::string line);
    ScriptedFtpServer& expectAny();
    ScriptedFtpServer& delay(std::chrono::milliseconds duration);
    // The server's side of a TLS handshake on the control connection, shown this certificate;
    // what follows on that connection goes through the session.
    ScriptedFtpServer& startTls(IssuedCertificate certificate);
    ScriptedFtpServer& closeControl();
    ScriptedFtpServer& resetControl();
    // Reads the control connection until the client closes or resets it.
    ScriptedFtpServer& waitForClientClose();

    // Passive mode: listens on 127.0.0.1 at a port the kernel picks and sends reply(port).
    using PassiveReply = std::function<std::string(std::uint16_t port)>;
    ScriptedFtpServer& listenPassive(PassiveReply reply);
    // The same with the accept queue already full, so the client's connection never completes.
    ScriptedFtpServer& listenPassiveFull(PassiveReply reply);
    // Takes the client's connection to the passive port as the data connection.
    ScriptedFtpServer& acceptData();

    // Connects to the most recent PORT the client sent (loopback only).
    ScriptedFtpServer& connectData();
    ScriptedFtpServer& connectDataFrom(std::string localAddress);
    // Fails when the client closes the data connection before taking every byte.
    ScriptedFtpServer& sendData(std::string bytes);
    // Stops quietly when the client closes the data connection: that is what an abort looks like.
    ScriptedFtpServer& sendDataSlowly(std::string bytes, std::size_t chunkSize, std::chrono::milliseconds between);
    // Repeats chunk until the client closes or resets the data connection, for at most 60 s.
    ScriptedFtpServer& sendDataUntilClosed(std::string chunk);
    // Reads until EOF, then closes the data connection.
    ScriptedFtpServer& receiveData();
    // No-ops when the data connection is already gone.
    ScriptedFtpServer& closeData();
    ScriptedFtpServer& resetData();
    ScriptedFtpServer& end();

    void start();
    // True when the script has ended; false when it is still playing after bound or was never started.
    bool join(std::chrono::milliseconds bound = std::chrono::seconds(30));
    bool finished() const;

    // Every line the client sent on any control connection, without its CR LF or LF, in arrival
    // order; an unterminated tail counts as a line when its connection closes.
    std::vector<std::string> commands() const;
    std::string rawControlBytes() const;
    std::string dataReceived() const;
    std::vector<std::string> failures() const;

private:
    class Session;
    struct Record;
    struct Step {
        std::string label;
        std::function<void(Session&)> play;
    };

    ScriptedFtpServer& add(std::string label, std::function<void(Session&)> play);
    void run();

    std::chrono::milliseconds waitBound_;
    UniqueFd listener_;
    UniqueFd stop_;
    std::unique_ptr<Record> record_;
    std::vector<Step> steps_;
    bool started_ = false;
    std::thread thread_;
};

// The usual replies to PASV, naming hostFields ("h1,h2,h3,h4"), and to EPSV.
ScriptedFtpServer::PassiveReply pasvReply(std::string hostFields = "127,0,0,1");
ScriptedFtpServer::PassiveReply epsvReply();

// The caller's file and line as a default argument; std::source_location needs a newer Clang.
struct CallerLine {
    const char* file;
    int line;
    static CallerLine current(const char* file = __builtin_FILE(), int line = __builtin_LINE()) { return {file, line}; }
};

// Joins the script and reports each recorded failure, and the commands received, at the caller's line.
void expectScriptPlayed(ScriptedFtpServer& server, CallerLine where = CallerLine::current());

}  // namespace tolvex::test
