// The login of a job's extra connections against exact replies: a server that refused TLS to
// the main connection refuses it to them too, and they go on only as the main one went on.
#include "engine/JobLogin.h"
#include "tests/support/ScriptedFtpServer.h"

#include <gtest/gtest.h>

namespace tolvex::test {
namespace {

TEST(JobLogin, AnExtraConnectionGoesOnInTheClearOnlyWhereTheMainOneDid)
{
    for (const bool mainWentOn : {true, false}) {
        SCOPED_TRACE(mainWentOn);
        ScriptedFtpServer first;
        TNMFTP main{nullptr};
        main.Host = "127.0.0.1";
        main.Port = first.port();
        main.UserID = "user";
        main.Password = "secret";
        main.Security = TFtpSecurity::ExplicitIfOffered;
        main.OnUnencrypted = [mainWentOn](const std::string&, bool& proceed) { proceed = mainWentOn; };
        first.send("220 ready\r\n").expect("AUTH TLS").send("530 Please login with USER and PASS\r\n");
        if (mainWentOn)
            first.expect("USER user").send("331 pass\r\n").expect("PASS secret").send("230 in\r\n");
        first.expect("QUIT").send("221 bye\r\n").end();
        first.start();
        if (mainWentOn)
            main.Connect();
        else
            EXPECT_THROW(main.Connect(), FTPException);

        ScriptedFtpServer second;
        second.send("220 ready\r\n").expect("AUTH TLS").send("530 Please login with USER and PASS\r\n");
        if (mainWentOn)
            second.expect("USER user").send("331 pass\r\n").expect("PASS secret").send("230 in\r\n");
        second.expect("QUIT").send("221 bye\r\n").end();
        second.start();
        TNMFTP extra{nullptr};
        LoginLike(main, "secret")(extra);
        extra.Port = second.port();
        if (mainWentOn) {
            EXPECT_NO_THROW(extra.Connect());
            EXPECT_FALSE(extra.Encrypted());
            extra.Disconnect();
            main.Disconnect();
        } else {
            EXPECT_THROW(extra.Connect(), FTPException);
        }
        expectScriptPlayed(second);
        expectScriptPlayed(first);
    }
}

}  // namespace
}  // namespace tolvex::test
