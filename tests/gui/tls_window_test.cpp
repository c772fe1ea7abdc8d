// The window over FTP with TLS against real servers: each way of asking for encryption logs
// in, lists, downloads and uploads byte-identical under a closed padlock; a certificate that
// cannot be verified is put to the user, and a trusted host showing another one is refused.
#include "app/CertificateDialog.h"
#include "app/MessageLog.h"
#include "app/SecurityIndicator.h"
#include "platform/TrustStore.h"
#include "tests/gui/transfers_fixture.h"
#include "tests/support/RandomBytes.h"
#include "tests/support/TestCa.h"
#include "tests/support/TlsFtpServer.h"

#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>

#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>

namespace tolvex::test {
namespace {

// The scripted server of the fixture stays idle here.
class TlsWindowTest : public TransferTest {
protected:
    // The test must have created tls first, since port, user and password are read from it.
    // answerLater is handed on for a question that comes up while connecting.
    void connect(TFtpSecurity security, bool passive = true, const std::function<void()>& answerLater = {})
    {
        test::quickConnect(*prompts_, tls->port(), QString(), QString::fromStdString(tls->user()),
                           QString::fromStdString(tls->password()), passive, security, answerLater);
    }

    // A failure prints the server's log and the window's message log beside the errors, so both
    // sides of the session can be read together.
    void expectNoErrors() const
    {
        EXPECT_TRUE(prompts_->errors().isEmpty()) << prompts_->errors().join(' ').toStdString() << tls->log()
                                                  << Form1->MessageLog1->text().toStdString();
    }

    // Counts over the whole test, not since the last connect, so a test with two connects has to
    // expect the sum.
    int certificateQuestions() const
    {
        int asked = 0;
        for (const Asked& a : prompts_->asked())
            asked += a.kind == Asked::Modal && a.caption == QStringLiteral("CertificateDialog");
        return asked;
    }

    // The order of these members matters: the two variables take their values from ca, so it must
    // be built first. tls comes last and is therefore destroyed first, while the CA and the
    // variables are still there.
    TestCa ca;
    // OpenSSL reads its default trusted certificates from the places these two variables name.
    // Setting both keeps the machine's own certificates out, so the outcome does not depend on
    // where the test runs.
    ScopedEnvironment certFile{"SSL_CERT_FILE", ca.caFile().string()};
    ScopedEnvironment certDir{"SSL_CERT_DIR", ca.folder().string()};
    std::unique_ptr<TlsFtpServer> tls;
};

// One combination of server, way of asking for TLS and data connection mode; the name becomes part
// of the test's name.
struct Way {
    const char* name;
    TlsFtpKind kind;
    TFtpSecurity security;
    bool passive;
};

void PrintTo(const Way& w, std::ostream* out) { *out << w.name; }

class EncryptedSession : public TlsWindowTest, public ::testing::WithParamInterface<Way> {};

TEST_P(EncryptedSession, ListsAndMovesFilesByteIdenticalUnderAClosedPadlock)
{
    const Way& way = GetParam();
    // A server kind that cannot run on this machine skips the test instead of failing it.
    if (!TlsFtpServer::available(way.kind))
        GTEST_SKIP() << nameOf(way.kind) << " logs in system users, and no user can be made here";
    // Issued by the test CA, which the environment above makes trusted, so the certificate
    // verifies and no question comes up.
    tls = std::make_unique<TlsFtpServer>(way.kind, ca.issue("server"));
    // Odd sizes, 400003 and 300007 bytes, never fill a whole number of even-sized buffers, so a
    // lost or padded last piece would show.
    const std::string down = randomBytes(400'000 + 3, 21);
    const std::string up = randomBytes(300'000 + 7, 22);
    {
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before the server lists it.
        std::ofstream(tls->root() / "down.bin", std::ios::binary) << down;
    }
    local_.write("up.bin", up);
    // The window existed before up.bin was written, so the local list is read again before the
    // file is selected in it.
    Form1->FileListBox1->Update();

    connect(way.security, way.passive);
    // Everything below needs the listing, so a failed login stops the test here with the server's
    // log.
    ASSERT_EQ(status(), QStringLiteral("List success")) << tls->log();
    EXPECT_TRUE(Form1->NMFTP1->Encrypted());
    const SecurityIndicator& padlock = *Form1->SecurityIcon;
    EXPECT_TRUE(padlock.isVisibleTo(Form1));
    EXPECT_TRUE(padlock.encrypted());
    EXPECT_EQ(padlock.accessibleName(), QStringLiteral("Соединение зашифровано"));
    const QString tip = padlock.toolTip();
    // The prefix accepts TLSv1.2 as well as TLSv1.3, as client and server agree. The cipher
    // depends on that too, so it is compared with what the connection itself reports.
    EXPECT_TRUE(tip.contains(QStringLiteral("Протокол: TLSv1."))) << tip.toStdString();
    EXPECT_TRUE(tip.contains(QString::fromStdString("Шифр: " + Form1->NMFTP1->Tls()->cipher()))) << tip.toStdString();
    EXPECT_TRUE(tip.contains(QStringLiteral("Сертификат проверен"))) << tip.toStdString();
    EXPECT_TRUE(tip.contains(QStringLiteral("Отпечаток SHA-256: SHA256:"))) << tip.toStdString();

    select(*Form1->ListView1, {"down.bin"});
    prompts_->answer();
    asEvent([] { Form1->DownloadButtonClick(); });
    select(*Form1->FileListBox1, {"up.bin"});
    prompts_->answer();
    asEvent([] { Form1->UploadButtonClick(); });

    expectNoErrors();
    // Compared with == inside EXPECT_TRUE, because EXPECT_EQ would print hundreds of thousands of
    // random bytes on a mismatch.
    EXPECT_TRUE(local_.read("down.bin") == down);
    std::ifstream uploaded(tls->root() / "up.bin", std::ios::binary);
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(uploaded), {}) == up);
    EXPECT_EQ(status(), QStringLiteral("Upload success"));
    EXPECT_TRUE(padlock.encrypted());
    // Full and resumed handshakes are added up, since a server may or may not resume the session.
    // Two of the five belong to the download and the upload, the others to listings.
    EXPECT_EQ(Form1->NMFTP1->FullDataHandshakes + Form1->NMFTP1->ResumedDataHandshakes, 5);

    QTest::mouseClick(Form1->DisconnectButton, Qt::LeftButton);
    EXPECT_FALSE(padlock.isVisibleTo(Form1));
}

// Explicit and implicit TLS, offered and required, passive and active data connections all occur,
// though not in every combination.
INSTANTIATE_TEST_SUITE_P(
    Ways, EncryptedSession,
    ::testing::Values(Way{"tlsIfOfferedPassive", TlsFtpKind::Pyftpdlib, TFtpSecurity::ExplicitIfOffered, true},
                      Way{"tlsRequiredActive", TlsFtpKind::Pyftpdlib, TFtpSecurity::ExplicitRequired, false},
                      Way{"implicitTlsPassive", TlsFtpKind::VsftpdImplicit, TFtpSecurity::Implicit, true},
                      // Where the window's pump once lost the listing that follows a download.
                      Way{"tlsRequiredVsftpdPassive", TlsFtpKind::Vsftpd, TFtpSecurity::ExplicitRequired, true}),
    [](const auto& info) { return std::string(info.param.name); });

enum class Trust { Once, Always, Cancel };

struct TrustCase {
    const char* name;
    Trust answer;
};

void PrintTo(const TrustCase& c, std::ostream* out) { *out << c.name; }

// A server whose certificate is its own, signed by nobody the system trusts.
class SelfSignedServer : public TlsWindowTest {
protected:
    // The base class has built ca by the time this body runs. Trusting the CA does not help this
    // certificate, as the CA did not sign it.
    SelfSignedServer()
    {
        CertificateRequest selfSigned;
        selfSigned.selfSigned = true;
        tls = std::make_unique<TlsFtpServer>(TlsFtpKind::Pyftpdlib, ca.issue("self", selfSigned));
    }

    // The next certificate dialog answered with how; what it showed is kept.
    void answerWith(Trust how)
    {
        // Runs later, when the dialog is open, so how is captured by value.
        prompts_->dialogActs([this, how](QDialog& d) {
            // This guards the cast below. A failed ASSERT leaves only this callback, not the test
            // that set it up.
            ASSERT_EQ(d.objectName(), QStringLiteral("CertificateDialog"));
            auto& dialog = static_cast<CertificateDialog&>(d);
            // The labels are found by object name, so renaming one in the dialog means changing it
            // here as well.
            for (const char* name : {"ProblemText", "SubjectText", "IssuerText", "ValidityText", "HostNamesText", "FingerprintText"})
                shown[name] = d.findChild<QLabel*>(QString::fromLatin1(name))->text();
            expectNamedForScreenReaders(d);
            // Focus has to start on the refusing button, so that a key pressed by accident trusts
            // nothing.
            EXPECT_EQ(d.focusWidget(), dialog.CancelButton);
            if (how == Trust::Cancel) {
                // Enter refuses, wherever the focus was put.
                d.activateWindow();
                // A widget gets the keyboard focus only in an active window, so setFocus has to
                // wait for this.
                EXPECT_TRUE(QTest::qWaitForWindowActive(&d));
                dialog.TrustOnceButton->setFocus();
                // A dialog's push button with autoDefault set would be clicked by this key.
                // Sending it to the trusting button shows that Enter refuses even there.
                QTest::keyClick(dialog.TrustOnceButton, Qt::Key_Return);
                return;
            }
            QTest::mouseClick(how == Trust::Once ? dialog.TrustOnceButton : dialog.TrustAlwaysButton, Qt::LeftButton);
        });
    }

    // A trust file that does not exist reads as an empty string, which is what the cancelled case
    // compares with.
    std::string trusted() const
    {
        std::ifstream in(platform::TrustStore().file(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::map<std::string, QString> shown;
};

class UnverifiedCertificate : public SelfSignedServer, public ::testing::WithParamInterface<TrustCase> {};

TEST_P(UnverifiedCertificate, IsShownToTheUserWhoseAnswerDecidesAndIsKeptOnlyWhenAsked)
{
    const Trust how = GetParam().answer;
    // The answer is set up through answerLater because the quick connect dialog has to be dealt
    // with before the certificate's.
    connect(TFtpSecurity::ExplicitRequired, true, [&] { answerWith(how); });
    // Without the dialog the map of shown texts would be empty, and each check below would fail
    // for the same reason.
    ASSERT_EQ(certificateQuestions(), 1);
    EXPECT_TRUE(shown["ProblemText"].contains(QStringLiteral("self-signed"))) << shown["ProblemText"].toStdString();
    EXPECT_TRUE(shown["SubjectText"].contains(QStringLiteral("CN=localhost"))) << shown["SubjectText"].toStdString();
    EXPECT_TRUE(shown["ValidityText"].contains(QStringLiteral(" UTC"))) << shown["ValidityText"].toStdString();
    EXPECT_TRUE(shown["HostNamesText"].contains(QStringLiteral("127.0.0.1"))) << shown["HostNamesText"].toStdString();
    EXPECT_TRUE(shown["FingerprintText"].startsWith(QStringLiteral("SHA256:"))) << shown["FingerprintText"].toStdString();

    // A refusal must come before the login: the server has logged nobody in, the window is ready
    // for another try, and nothing was stored.
    if (how == Trust::Cancel) {
        ASSERT_EQ(prompts_->errors().size(), 1);
        EXPECT_TRUE(prompts_->errors()[0].contains(QStringLiteral("could not be verified"))) << prompts_->errors()[0].toStdString();
        EXPECT_FALSE(Form1->NMFTP1->Connected);
        EXPECT_TRUE(Form1->QuickConnectButton->isEnabled());
        EXPECT_EQ(tls->log().find("logged in"), std::string::npos) << tls->log();
        EXPECT_EQ(trusted(), "");
        return;
    }
    ASSERT_EQ(status(), QStringLiteral("List success")) << tls->log();
    expectNoErrors();
    EXPECT_TRUE(Form1->SecurityIcon->encrypted());
    EXPECT_TRUE(Form1->SecurityIcon->toolTip().contains(QStringLiteral("Сертификат не проверен: вы ему доверились")))
        << Form1->SecurityIcon->toolTip().toStdString();
    const std::string fingerprint = shown["FingerprintText"].toStdString();
    // Host and fingerprint must both be in the file for Always. For Once the left side has to be
    // false, so trust written to disk by mistake fails the test.
    EXPECT_EQ(trusted().find("127.0.0.1") != std::string::npos && trusted().find(fingerprint) != std::string::npos,
              how == Trust::Always)
        << trusted();

    // The next connect asks again unless the certificate is trusted for good.
    QTest::mouseClick(Form1->DisconnectButton, Qt::LeftButton);
    // An answer is prepared only where a question is due; one left over in the Always case would
    // wait for a dialog that never comes.
    connect(TFtpSecurity::ExplicitRequired, true, [&] {
        if (how == Trust::Once)
            answerWith(Trust::Once);
    });
    EXPECT_EQ(status(), QStringLiteral("List success")) << tls->log();
    // The count includes the first connect: 1 + 1 = 2 for Once, 1 + 0 = 1 for Always.
    EXPECT_EQ(certificateQuestions(), how == Trust::Once ? 2 : 1);
    expectNoErrors();
}

INSTANTIATE_TEST_SUITE_P(Answers, UnverifiedCertificate,
                         ::testing::Values(TrustCase{"trustOnce", Trust::Once}, TrustCase{"trustAlways", Trust::Always},
                                           TrustCase{"cancel", Trust::Cancel}),
                         [](const auto& info) { return std::string(info.param.name); });

// The queue's connections meet the certificate the user trusted for this session, and go on
// without asking again.
TEST_F(SelfSignedServer, TheQueuesConnectionsTakeTheCertificateTrustedForThisSession)
{
    const std::string a = randomBytes(200'000, 31);
    const std::string b = randomBytes(150'000, 32);
    // Both files are in place before the connect, whose listing has to contain them for the
    // selection below.
    std::ofstream(tls->root() / "a.bin", std::ios::binary) << a;
    std::ofstream(tls->root() / "b.bin", std::ios::binary) << b;
    Form1->Parallel = 2;
    connect(TFtpSecurity::ExplicitRequired, true, [&] { answerWith(Trust::Once); });
    ASSERT_EQ(status(), QStringLiteral("List success")) << tls->log();
    select(*Form1->ListView1, {"a.bin", "b.bin"});
    prompts_->answer();
    asEvent([] { Form1->DownloadButtonClick(); });
    // The queue works on after the click handler has returned. Waiting for the prefix alone also
    // ends when a file failed, and the next check then shows the actual count instead of a
    // timeout.
    ASSERT_TRUE(waitFor([] { return Form1->StatusBar1->currentMessage().startsWith(QStringLiteral("Передано файлов")); }, 30000))
        << Form1->StatusBar1->currentMessage().toStdString() << tls->log();
    EXPECT_EQ(status(), QStringLiteral("Передано файлов: 2 из 2")) << tls->log();
    // The one question came from the main connection; a second would mean that a queue connection
    // did not know the session's trust.
    EXPECT_EQ(certificateQuestions(), 1);
    expectNoErrors();
    EXPECT_TRUE(prompts_->messages().isEmpty()) << prompts_->messages().join('\n').toStdString();
    EXPECT_TRUE(local_.read("a.bin") == a);
    EXPECT_TRUE(local_.read("b.bin") == b);
}

// A host trusted with another certificate: no question, a warning that says why, no login.
TEST_F(TlsWindowTest, AnotherCertificateOfATrustedHostIsRefusedWithAWarning)
{
    CertificateRequest selfSigned;
    selfSigned.selfSigned = true;
    tls = std::make_unique<TlsFtpServer>(TlsFtpKind::Pyftpdlib, ca.issue("self", selfSigned));
    // A made-up fingerprint in the form the store uses, standing for a certificate the host showed
    // earlier.
    std::string fingerprint = "SHA256";
    for (int i = 0; i < 32; ++i)
        fingerprint += ":AB";
    platform::TrustStore store;
    // Trust is kept for host and port together, and the port is known only once the server exists,
    // so tls has to be created first.
    ASSERT_TRUE(store.trust("127.0.0.1", tls->port(), fingerprint)) << store.error();

    // Even where TLS is wanted only if offered, the refusal ends the attempt: the checks below
    // find no connection and no login, so nothing falls back to an unencrypted session.
    connect(TFtpSecurity::ExplicitIfOffered);
    EXPECT_EQ(certificateQuestions(), 0);
    ASSERT_EQ(prompts_->errors().size(), 1);
    const QString warning = prompts_->errors()[0];
    EXPECT_TRUE(warning.startsWith(QStringLiteral("WARNING: 127.0.0.1:%1 shows another certificate").arg(tls->port())))
        << warning.toStdString();
    EXPECT_TRUE(warning.contains(QStringLiteral("Сервер показал не тот сертификат, которому вы доверились")))
        << warning.toStdString();
    // The warning has to name the trust file, so the user can find the stored entry.
    EXPECT_TRUE(warning.contains(QString::fromStdString(store.file().string()))) << warning.toStdString();
    EXPECT_FALSE(Form1->NMFTP1->Connected);
    EXPECT_TRUE(Form1->QuickConnectButton->isEnabled());
    EXPECT_FALSE(Form1->SecurityIcon->isVisibleTo(Form1));
    EXPECT_EQ(tls->log().find("logged in"), std::string::npos) << tls->log();
    // The refused certificate must not replace the stored one: the earlier fingerprint still
    // counts as trusted for this host and port.
    EXPECT_EQ(store.lookup("127.0.0.1", tls->port(), fingerprint), platform::TrustAnswer::Trusted);
}

}  // namespace
}  // namespace tolvex::test
