/*
 * Tests the FTP servers that stand in for a remote host, using a bare socket client. For the
 * scripted server, each test first builds the list of steps, then calls start, plays the client's
 * side and finally compares the recorded commands, data and failures. The same client class also
 * accepts on a data listener, since the server connects back to the port the client announced. The
 * last test logs in to a real server process and checks that its folder, process and port are gone
 * afterwards.
 */
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <optional>
#include <string>

#include "tests/support/LoopbackSocket.h"
#include "tests/support/RealFtpServer.h"
#include "tests/support/ScriptedFtpServer.h"
#include "tests/support/TempDir.h"

namespace tolvex::test {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::SizeIs;

// A blocking peer whose reads give up after 10 s, so a broken server fails the test instead of hanging it.
class Peer {
public:
    explicit Peer(UniqueFd fd) : fd_(std::move(fd)) {
        const timeval bound{10, 0};
        ::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    }

    static Peer connect(std::uint16_t port) {
        // The close-on-exec flag keeps child processes from inheriting the descriptor; an
        // inherited copy would hold the connection open after this side has closed it.
        UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        const sockaddr_in address = loopbackAddress("127.0.0.1", port);
        // A failed connect is recorded but does not stop the test: the caller still gets a Peer,
        // whose later calls then fail too.
        EXPECT_EQ(::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        return Peer(std::move(fd));
    }

    static Peer accept(int listener) {
        EXPECT_EQ(waitFor(listener, POLLIN, after(10s)), Readiness::Ready);
        return Peer(UniqueFd(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)));
    }

    // MSG_NOSIGNAL turns a write to a closed connection into a failed assertion; otherwise SIGPIPE
    // would end the whole test program. Writing an empty text passes, as send then returns 0.
    void write(std::string_view bytes) {
        ASSERT_EQ(::send(fd_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }

    // Reads byte by byte so nothing past the suffix is consumed.
    std::string readUntil(std::string_view suffix) {
        std::string text;
        char c;
        // The loop also ends at the end of the stream, on an error or at the receive timeout. The
        // text so far is returned in each case, so the caller's comparison shows how far the
        // server got.
        while (!text.ends_with(suffix) && ::recv(fd_.get(), &c, 1, 0) == 1) {
            text += c;
        }
        return text;
    }

    // 0 at an orderly end, otherwise the errno that ended the stream.
    int readToEnd(std::string* bytes = nullptr) {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(fd_.get(), buffer, sizeof buffer, 0);
            // A receive timeout ends the loop too and comes back as its errno, so a server that
            // keeps the connection open cannot pass for an orderly end.
            if (n <= 0) {
                return n == 0 ? 0 : errno;
            }
            if (bytes != nullptr) {
                bytes->append(buffer, static_cast<std::size_t>(n));
            }
        }
    }

    // For an accepted data connection this is the address the server connected from.
    std::string peerHost() const {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        ::getpeername(fd_.get(), reinterpret_cast<sockaddr*>(&address), &length);
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
        return text;
    }

    void close() { fd_.reset(); }

private:
    UniqueFd fd_;
};

std::string portCommand(std::uint16_t port) {
    // PORT carries the number as high and low byte: 50000 becomes 195,80, as 195 * 256 + 80 =
    // 50000.
    return "PORT 127,0,0,1," + std::to_string(port / 256) + "," + std::to_string(port % 256);
}

TEST(TempDir, KeepsFilesInsideAndRemovesTheTree) {
    // Kept outside the block, so that the path can still be examined once the TempDir has been
    // destroyed.
    std::filesystem::path where;
    {
        const TempDir dir;
        where = dir.path();
        ASSERT_TRUE(std::filesystem::is_directory(where));
        // The length is given because the text holds a zero byte; built from the literal alone,
        // the string would end after the x.
        EXPECT_EQ(dir.write("a/b/file.bin", std::string("x\0y\r\n", 5)), where / "a/b/file.bin");
        EXPECT_EQ(dir.read("a/b/file.bin"), std::string("x\0y\r\n", 5));
        dir.write("a/b/file.bin", "short");
        EXPECT_EQ(dir.read("a/b/file.bin"), "short");
        EXPECT_TRUE(std::filesystem::is_directory(dir.mkdir("empty/nested")));
        EXPECT_TRUE(dir.exists("empty/nested"));
        EXPECT_FALSE(dir.exists("missing"));
        // The third path starts inside and climbs out: the first .. cancels a, the second leaves
        // the folder. A check of the beginning alone would miss it.
        for (const char* outside : {"/etc/passwd", "../escape", "a/../../escape", ""}) {
            EXPECT_THROW(dir.write(outside, "no"), std::invalid_argument) << outside;
        }
        EXPECT_THROW(dir.read("missing"), std::runtime_error);
    }
    EXPECT_FALSE(std::filesystem::exists(where));
}

TEST(ScriptedFtpServer, PlaysAConversationAndRecordsWhatTheClientSent) {
    ScriptedFtpServer server;
    server.send("220-Welcome\r\n220-to the\r\n220 test\r\n")
        .expect("USER tester")
        .send("331 Password?\r\n")
        .expect("PASS right")
        .send("530 No\r\n")
        .expectAny()
        .send("221 Bye\r\n")
        .waitForClientClose();
    server.start();

    Peer client = Peer::connect(server.port());
    EXPECT_EQ(client.readUntil("220 test\r\n"), "220-Welcome\r\n220-to the\r\n220 test\r\n");
    client.write("USER tester\r\n");
    EXPECT_EQ(client.readUntil("\r\n"), "331 Password?\r\n");
    // A wrong command is noted as a failure but does not stop the script, so the 530 reply still
    // comes. The line ends in LF alone, which the server accepts as a line end.
    client.write("PASS wrong\n");
    EXPECT_EQ(client.readUntil("\r\n"), "530 No\r\n");
    // One command split over two writes must be joined again. The tail has no line end and counts
    // as a command only when the client closes.
    client.write("QU");
    client.write("IT\r\nstray tail");
    EXPECT_EQ(client.readUntil("\r\n"), "221 Bye\r\n");
    client.close();

    // The records are compared after join has reported the end of the script, when nothing more is
    // added to them.
    ASSERT_TRUE(server.join());
    EXPECT_THAT(server.commands(), ElementsAre("USER tester", "PASS wrong", "QUIT", "stray tail"));
    EXPECT_EQ(server.rawControlBytes(), "USER tester\r\nPASS wrong\nQUIT\r\nstray tail");
    ASSERT_THAT(server.failures(), SizeIs(1));
    // The first step added to a script is number 2, so the greeting is 2, USER 3, the 331 reply 4
    // and PASS 5.
    EXPECT_THAT(server.failures()[0], HasSubstr("step 5 expect(\"PASS right\"): got \"PASS wrong\""));
}

TEST(ScriptedFtpServer, DropsTheControlConnectionAndAcceptsTheNextOne) {
    const struct {
        const char* name;
        std::function<void(ScriptedFtpServer&)> drop;
        // The expected result of readToEnd: 0 for an orderly close, the errno for a reset.
        int clientSees;
    } cases[] = {
        {"close", [](ScriptedFtpServer& s) { s.closeControl(); }, 0},
        {"reset", [](ScriptedFtpServer& s) { s.resetControl(); }, ECONNRESET},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedFtpServer server;
        server.send("220 Hi\r\n").expect("NOOP");
        c.drop(server);
        // A dropped control connection does not end the script; acceptControl lets it go on with
        // the next client.
        server.acceptControl().send("220 Again\r\n").expect("QUIT").closeControl();
        server.start();

        Peer first = Peer::connect(server.port());
        first.write("NOOP\r\n");
        std::string received;
        // The greeting was not read before, so it is collected here on the way to the end of the
        // stream.
        EXPECT_EQ(first.readToEnd(&received), c.clientSees);
        EXPECT_EQ(received, "220 Hi\r\n");

        Peer second = Peer::connect(server.port());
        EXPECT_EQ(second.readUntil("\r\n"), "220 Again\r\n");
        second.write("QUIT\r\n");
        EXPECT_EQ(second.readToEnd(), 0);
        expectScriptPlayed(server);
        EXPECT_THAT(server.commands(), ElementsAre("NOOP", "QUIT"));
    }
}

TEST(ScriptedFtpServer, ConnectsDataToTheAnnouncedPortFromTheChosenAddress) {
    for (const std::string from : {"", "127.0.0.2"}) {
        SCOPED_TRACE(from);
        const UniqueFd dataListener = listenOnLoopback();
        // One PORT command serves all three transfers: the server connects to the announced port
        // again for each of them, and the listener stays open throughout.
        const std::string port = portCommand(localPort(dataListener.get()));
        const auto connectData = [&from](ScriptedFtpServer& s) -> ScriptedFtpServer& {
            return from.empty() ? s.connectData() : s.connectDataFrom(from);
        };

        ScriptedFtpServer server;
        server.send("220 Hi\r\n").expect(port).send("200 OK\r\n");
        // The helper wraps the chain built so far, so expect and send are added before the data
        // step. It returns the server, which lets the chain continue behind it.
        connectData(server.expect("RETR a").send("150 Here\r\n"))
            .sendData("hello\r\n")
            .sendDataSlowly("world", 2, 5ms)
            .closeData()
            .send("226 Done\r\n");
        connectData(server.expect("STOR b").send("150 Send\r\n")).receiveData().send("226 Stored\r\n");
        connectData(server.expect("RETR big").send("150 Endless\r\n"))
            .sendDataUntilClosed(std::string(65536, 'x'))
            .expect("ABOR")
            .send("426 Aborted\r\n")
            .waitForClientClose();
        server.start();

        Peer control = Peer::connect(server.port());
        control.readUntil("\r\n");
        control.write(port + "\r\n");
        EXPECT_EQ(control.readUntil("\r\n"), "200 OK\r\n");

        control.write("RETR a\r\n");
        Peer download = Peer::accept(dataListener.get());
        EXPECT_EQ(download.peerHost(), from.empty() ? "127.0.0.1" : from);
        std::string downloaded;
        // The end of the data connection marks the end of the file, so both sends arrive as one
        // text.
        EXPECT_EQ(download.readToEnd(&downloaded), 0);
        EXPECT_EQ(downloaded, "hello\r\nworld");
        EXPECT_EQ(control.readUntil("226 Done\r\n"), "150 Here\r\n226 Done\r\n");

        control.write("STOR b\r\n");
        Peer upload = Peer::accept(dataListener.get());
        upload.write(std::string("up\0loaded", 9));
        // receiveData reads up to the end of the stream; only this close lets the script go on to
        // the 226 reply.
        upload.close();
        EXPECT_EQ(control.readUntil("226 Stored\r\n"), "150 Send\r\n226 Stored\r\n");

        control.write("RETR big\r\n");
        Peer endless = Peer::accept(dataListener.get());
        EXPECT_EQ(endless.readUntil("xxxx"), "xxxx");
        // This close is what ends sendDataUntilClosed. The script gets to the ABOR step only
        // afterwards.
        endless.close();
        control.write("ABOR\r\n");
        EXPECT_EQ(control.readUntil("426 Aborted\r\n"), "150 Endless\r\n426 Aborted\r\n");
        // The script's last step waits for this close, so it has to come before the check that
        // everything was played.
        control.close();

        expectScriptPlayed(server);
        EXPECT_EQ(server.dataReceived(), std::string("up\0loaded", 9));
    }
}

TEST(ScriptedFtpServer, EndsTheScriptAtAStepItCannotPlay) {
    // Among the PORT lines, 127,0,0,1,4 has five numbers where six are needed, and 127,0,0,1,0,1
    // means port 0 * 256 + 1 = 1, where the connect is expected to fail.
    const struct {
        const char* name;
        std::function<void(ScriptedFtpServer&)> steps;
        std::string clientSends;
        bool clientCloses;
        std::string failure;
    } cases[] = {
        {"silent client", [](ScriptedFtpServer& s) { s.expect("USER a"); }, "", false,
         "step 2 expect(\"USER a\"): timed out waiting for a command line"},
        {"client gone", [](ScriptedFtpServer& s) { s.expect("USER a").expect("PASS b"); }, "USER a\r\n", true,
         "step 3 expect(\"PASS b\"): the client closed the control connection"},
        {"no PORT", [](ScriptedFtpServer& s) { s.connectData(); }, "", false,
         "step 2 connectData(): the client has sent no PORT command"},
        {"malformed PORT", [](ScriptedFtpServer& s) { s.expectAny().connectData(); }, "PORT 127,0,0,1,4\r\n", false,
         "malformed PORT argument \"127,0,0,1,4\""},
        {"foreign PORT", [](ScriptedFtpServer& s) { s.expectAny().connectData(); }, "PORT 10,0,0,1,4,1\r\n", false,
         "refusing a non-loopback address: 10.0.0.1"},
        {"refused PORT", [](ScriptedFtpServer& s) { s.expectAny().connectData(); }, "PORT 127,0,0,1,0,1\r\n", false,
         "connect 127.0.0.1:1"},
        {"no data connection", [](ScriptedFtpServer& s) { s.receiveData(); }, "", false,
         "step 2 receiveData(): no data connection is open"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The short limit applies to the case in which the client stays silent, which fails only
        // by running out of time.
        ScriptedFtpServer server(300ms);
        c.steps(server);
        // Follows the step that fails in each case. If the script went on, a client that stays
        // would receive this text.
        server.send("999 never\r\n");
        server.start();

        Peer client = Peer::connect(server.port());
        client.write(c.clientSends);
        if (c.clientCloses) {
            client.close();
        } else {
            std::string received;
            // After the failure the server closes the connection in an orderly way, so the waiting
            // client is released with nothing received.
            EXPECT_EQ(client.readToEnd(&received), 0);
            EXPECT_EQ(received, "");
        }
        ASSERT_TRUE(server.join());
        ASSERT_THAT(server.failures(), SizeIs(1));
        EXPECT_THAT(server.failures()[0], HasSubstr(c.failure));
    }
}

TEST(ScriptedFtpServer, StopsPromptlyWhenDestroyedMidScript) {
    const auto started = std::chrono::steady_clock::now();
    // Declared before the block so that the client outlives the server and can see how the
    // connection ends.
    std::optional<Peer> client;
    {
        ScriptedFtpServer server;
        // The delay is far longer than the 5 s allowed at the end, so the test passes only if
        // destruction interrupts it.
        server.send("220 Hi\r\n").delay(60s).expect("never");
        server.start();
        client.emplace(Peer::connect(server.port()));
        EXPECT_EQ(client->readUntil("\r\n"), "220 Hi\r\n");
        // False means that the script is still running after 50 ms, so the destructor really meets
        // it in the middle.
        EXPECT_FALSE(server.join(50ms));
        EXPECT_FALSE(server.finished());
    }
    EXPECT_EQ(client->readToEnd(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST(ScriptedFtpServer, RejectsStepsItMustNeverPlay) {
    ScriptedFtpServer server;
    // Bad arguments are refused while the script is being built, as exceptions at the faulty call
    // and not as failures recorded during play.
    EXPECT_THROW(server.connectDataFrom("192.168.1.1"), std::invalid_argument);
    EXPECT_THROW(server.sendDataSlowly("data", 0, 1ms), std::invalid_argument);
    EXPECT_THROW(server.sendDataUntilClosed(""), std::invalid_argument);
    server.start();
    // Once started, the script is fixed: neither a further step nor a second start is accepted.
    EXPECT_THROW(server.send("late\r\n"), std::logic_error);
    EXPECT_THROW(server.start(), std::logic_error);
}

TEST(RealFtpServer, ServesItsFolderToItsUserAndLeavesNothingBehind) {
    std::filesystem::path root;
    // Copies of what has to be gone later, since the server object no longer exists when it is
    // checked.
    pid_t pid = -1;
    std::uint16_t port = 0;
    {
        const RealFtpServer server;
        root = server.root();
        pid = server.pid();
        port = server.port();
        server.files().write("hello.txt", "hello");

        Peer client = Peer::connect(server.port());
        EXPECT_THAT(client.readUntil("\r\n"), ::testing::StartsWith("220 "));
        client.write("USER " + server.user() + "\r\n");
        EXPECT_THAT(client.readUntil("\r\n"), ::testing::StartsWith("331 "));
        client.write("PASS " + server.password() + "\r\n");
        EXPECT_THAT(client.readUntil("\r\n"), ::testing::StartsWith("230 ")) << server.log();
        // Two commands go out in one write, and their replies are read in order. Binary type comes
        // first so that SIZE counts plain bytes: 5 for hello.
        client.write("TYPE I\r\nSIZE hello.txt\r\n");
        EXPECT_THAT(client.readUntil("\r\n"), ::testing::StartsWith("200 "));
        EXPECT_EQ(client.readUntil("\r\n"), "213 5\r\n");
    }
    EXPECT_FALSE(std::filesystem::exists(root));
    // Signal 0 delivers nothing and only asks whether the process exists. ESRCH shows that it has
    // ended and been waited for, as a zombie would still be found.
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    // Nothing may listen on the port any more, so a new connection has to fail.
    EXPECT_THROW(connectTo(loopbackAddress("127.0.0.1", port), nullptr, after(1s)), std::system_error);
}

}  // namespace
}  // namespace tolvex::test
