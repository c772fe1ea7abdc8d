// The login of a job's extra connections against exact replies: a server that refused TLS to
// the main connection refuses it to them too, and they go on only as the main one went on; a
// certificate the user trusted once for the main one is taken on them, and no other.
#include "engine/JobLogin.h"
#include "tests/support/ScriptedFtpServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCa.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tolvex::test {
namespace {

// Each pass plays two servers that both answer AUTH TLS with 530. The main connection's handler
// replies with mainWentOn, then LoginLike(main, ...) sets up the second connection. No
// OnUnencrypted is set on that one here, so its outcome shows what LoginLike passed on from the
// main connection.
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
        // With mainWentOn false the script goes straight from the 530 to QUIT, so a USER sent in
        // the clear would not match it.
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
        // LoginLike is called after main has tried to connect, because the result of that attempt
        // is what is being passed on. The port is set afterwards, so that the connection reaches
        // the second server whatever the login setup put there.
        LoginLike(main, "secret")(extra);
        extra.Port = second.port();
        if (mainWentOn) {
            EXPECT_NO_THROW(extra.Connect());
            EXPECT_FALSE(extra.Encrypted());
            extra.Disconnect();
            // This QUIT completes the first server's script. In the other branch the failed
            // Connect() has to send it, since nothing there disconnects.
            main.Disconnect();
        } else {
            EXPECT_THROW(extra.Connect(), FTPException);
        }
        expectScriptPlayed(second);
        expectScriptPlayed(first);
    }
}

// The main connection is let in by a TrustOnce answer, then two more are set up from it: one is
// shown the same certificate and must log in, the other is shown a different one and must fail
// without a new question.
TEST(JobLogin, AnExtraConnectionTakesOnlyTheCertificateTheUserTrustedOnceForTheMainOne)
{
    TestCa ca;
    // Both certificates are self-signed from the same request, so they differ by being issued
    // separately, not in how they were asked for.
    CertificateRequest selfSigned;
    selfSigned.selfSigned = true;
    const IssuedCertificate trusted = ca.issue("trusted", selfSigned);
    TempDir home{"tolvex-trust"};
    ScriptedFtpServer first;
    first.send("220 ready\r\n").expect("AUTH TLS").send("234 go ahead\r\n").startTls(trusted);
    first.expect("USER user").send("331 pass\r\n").expect("PASS secret").send("230 in\r\n");
    first.expect("PBSZ 0").send("200 PBSZ=0\r\n").expect("PROT P").send("200 Protection set\r\n");
    first.expect("QUIT").send("221 bye\r\n").end();
    first.start();
    TNMFTP main{nullptr};
    main.Host = "127.0.0.1";
    main.Port = first.port();
    main.UserID = "user";
    main.Password = "secret";
    main.Security = TFtpSecurity::ExplicitRequired;
    // A trust file in a temporary folder keeps certificates trusted elsewhere on the machine out
    // of the result.
    main.TrustFile = (home.path() / "trusted").string();
    int asked = 0;
    // The counter is captured by reference, so it would also count a call made through a copy of
    // this handler on a later connection.
    main.OnUnverifiedCertificate = [&asked](const platform::TlsCertificate&, TTrustAnswer& answer) {
        ++asked;
        answer = TTrustAnswer::TrustOnce;
    };
    ASSERT_NO_THROW(main.Connect());
    // Without trust given by the user there is nothing to hand on, so the test stops here.
    ASSERT_TRUE(main.TrustedByUser());

    const struct {
        const char* name;
        IssuedCertificate shown;
        bool taken;
    } cases[] = {{"the same", trusted, true}, {"another", ca.issue("another", selfSigned), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedFtpServer second;
        // For the other certificate the script ends at the handshake and has no login steps.
        second.send("220 ready\r\n").expect("AUTH TLS").send("234 go ahead\r\n").startTls(c.shown);
        if (c.taken) {
            second.expect("USER user").send("331 pass\r\n").expect("PASS secret").send("230 in\r\n");
            second.expect("PBSZ 0").send("200 PBSZ=0\r\n").expect("PROT P").send("200 Protection set\r\n");
            second.expect("QUIT").send("221 bye\r\n").end();
        }
        second.start();
        TNMFTP extra{nullptr};
        LoginLike(main, "secret")(extra);
        extra.Port = second.port();
        if (c.taken) {
            EXPECT_NO_THROW(extra.Connect());
            EXPECT_TRUE(extra.Encrypted());
            extra.Disconnect();
        } else {
            // A try block is used instead of EXPECT_THROW so that the message can be checked: the
            // failure must come from the certificate, not from some other error.
            try {
                extra.Connect();
                ADD_FAILURE() << "logged in past another certificate";
            } catch (const Exception& e) {
                EXPECT_NE(e.Message.find("could not be verified"), std::string::npos) << e.Message;
            }
        }
        if (c.taken) {
            expectScriptPlayed(second);
        } else {
            // Whether the server's side of the handshake saw its end before the client hung up is theirs.
            EXPECT_TRUE(second.join());
            // AUTH TLS as the sole command shows that neither the user name nor the password
            // followed the refused certificate.
            EXPECT_EQ(second.commands(), std::vector<std::string>{"AUTH TLS"});
        }
    }
    // The user was asked once, for the main connection.
    EXPECT_EQ(asked, 1);
    main.Disconnect();
    expectScriptPlayed(first);
}

}  // namespace
}  // namespace tolvex::test
