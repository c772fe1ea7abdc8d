// The AUTH TLS step of the login against exact replies: what a refusal allows, and bytes
// slipped in after 234.
#include "engine/NMFtp.h"
#include "tests/support/ScriptedFtpServer.h"

#include <gtest/gtest.h>

namespace tolvex::test {
namespace {

class AuthTls : public ::testing::Test {
protected:
    AuthTls()
    {
        ftp.Host = "127.0.0.1";
        ftp.Port = server.port();
        ftp.UserID = "user";
        ftp.Password = "secret";
        ftp.IdleTimeOut = 5000;
    }

    std::string connectError()
    {
        try {
            ftp.Connect();
        } catch (const Exception& e) {
            return e.Message;
        }
        return "";
    }

    ScriptedFtpServer server;
    TNMFTP ftp{nullptr};
};

// "Required" ends the connect on the refusal: the next command is QUIT, never USER.
TEST_F(AuthTls, RequiredNeverSendsTheLoginInTheClear)
{
    ftp.Security = TFtpSecurity::ExplicitRequired;
    bool asked = false;
    ftp.OnUnencrypted = [&](const std::string&, bool& proceed) { proceed = asked = true; };
    server.send("220 ready\r\n").expect("AUTH TLS").send("530 Please login with USER and PASS\r\n");
    server.expect("QUIT").send("221 bye\r\n").end();
    server.start();
    const std::string error = connectError();
    EXPECT_NE(error.find("refused AUTH TLS (530 Please login with USER and PASS)"), std::string::npos) << error;
    EXPECT_FALSE(asked);
    EXPECT_FALSE(ftp.Connected);
    expectScriptPlayed(server);
}

// "If offered" goes on in the clear only when the program says so, and tells it the reply.
TEST_F(AuthTls, IfOfferedAsksBeforeTheClear)
{
    struct Case {
        bool handler;
        bool proceed;
    };
    for (const Case c : {Case{false, false}, Case{true, false}, Case{true, true}}) {
        SCOPED_TRACE(std::to_string(c.handler) + std::to_string(c.proceed));
        ScriptedFtpServer peer;
        TNMFTP client{nullptr};
        client.Host = "127.0.0.1";
        client.Port = peer.port();
        client.UserID = "user";
        client.Password = "secret";
        client.Security = TFtpSecurity::ExplicitIfOffered;
        std::string told;
        if (c.handler)
            client.OnUnencrypted = [&](const std::string& reply, bool& proceed) {
                told = reply;
                proceed = c.proceed;
            };
        peer.send("220 ready\r\n").expect("AUTH TLS").send("500 AUTH not understood\r\n");
        if (c.proceed)
            peer.expect("USER user").send("331 pass\r\n").expect("PASS secret").send("230 in\r\n");
        peer.expect("QUIT").send("221 bye\r\n").end();
        peer.start();
        if (c.proceed) {
            EXPECT_NO_THROW(client.Connect());
            EXPECT_FALSE(client.Encrypted());
            EXPECT_EQ(client.SecurityText(), "Not encrypted");
            client.Disconnect();
        } else {
            EXPECT_THROW(client.Connect(), FTPException);
        }
        if (c.handler) {
            EXPECT_EQ(told, "500 AUTH not understood");
        }
        expectScriptPlayed(peer);
    }
}

// Bytes behind the 234 in the same read would be taken for the server's once the session
// runs: the connection is dropped before any handshake or login.
TEST_F(AuthTls, BytesAfterTheAuthReplyDropTheConnection)
{
    ftp.Security = TFtpSecurity::ExplicitRequired;
    server.send("220 ready\r\n").expect("AUTH TLS").send("234 go ahead\r\n230 logged in, trust me\r\n");
    server.waitForClientClose().end();
    server.start();
    const std::string error = connectError();
    EXPECT_NE(error.find("Bytes after the 234 reply"), std::string::npos) << error;
    EXPECT_FALSE(ftp.Connected);
    expectScriptPlayed(server);
}

// A server that gives up half way through the handshake ends the connect with the reason.
TEST_F(AuthTls, AHandshakeCutHalfWayIsAClearError)
{
    ftp.Security = TFtpSecurity::ExplicitRequired;
    server.send("220 ready\r\n").expect("AUTH TLS").send("234 go ahead\r\n").delay(std::chrono::milliseconds(50));
    server.closeControl().end();
    server.start();
    const std::string error = connectError();
    EXPECT_NE(error.find("TLS handshake"), std::string::npos) << error;
    EXPECT_FALSE(ftp.Connected);
    expectScriptPlayed(server);
}

}  // namespace
}  // namespace tolvex::test
