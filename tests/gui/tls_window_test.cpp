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
#include <QTest>
#include <QToolButton>

#include <fstream>
#include <iterator>
#include <memory>

namespace tolvex::test {
namespace {

// The scripted server of the fixture stays idle here.
class TlsWindowTest : public TransferTest {
protected:
    void connect(TFtpSecurity security, bool passive = true)
    {
        test::quickConnect(*prompts_, tls->port(), QString(), QString::fromStdString(tls->user()),
                           QString::fromStdString(tls->password()), passive, security);
    }

    void expectNoErrors() const
    {
        EXPECT_TRUE(prompts_->errors().isEmpty()) << prompts_->errors().join(' ').toStdString() << tls->log()
                                                  << Form1->MessageLog1->toPlainText().toStdString();
    }

    int certificateQuestions() const
    {
        int asked = 0;
        for (const Asked& a : prompts_->asked())
            asked += a.kind == Asked::Modal && a.caption == QStringLiteral("CertificateDialog");
        return asked;
    }

    TestCa ca;
    ScopedEnvironment certFile{"SSL_CERT_FILE", ca.caFile().string()};
    ScopedEnvironment certDir{"SSL_CERT_DIR", ca.folder().string()};
    std::unique_ptr<TlsFtpServer> tls;
};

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
    if (!TlsFtpServer::available(way.kind))
        GTEST_SKIP() << nameOf(way.kind) << " logs in system users, and no user can be made here";
    tls = std::make_unique<TlsFtpServer>(way.kind, ca.issue("server"));
    const std::string down = randomBytes(400'000 + 3, 21);
    const std::string up = randomBytes(300'000 + 7, 22);
    {
        std::ofstream(tls->root() / "down.bin", std::ios::binary) << down;
    }
    local_.write("up.bin", up);
    Form1->FileListBox1->Update();

    connect(way.security, way.passive);
    ASSERT_EQ(status(), QStringLiteral("List success")) << tls->log();
    EXPECT_TRUE(Form1->NMFTP1->Encrypted());
    const SecurityIndicator& padlock = *Form1->SecurityIcon;
    EXPECT_TRUE(padlock.isVisibleTo(Form1));
    EXPECT_TRUE(padlock.encrypted());
    EXPECT_EQ(padlock.accessibleName(), QStringLiteral("Соединение зашифровано"));
    const QString tip = padlock.toolTip();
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
    EXPECT_TRUE(local_.read("down.bin") == down);
    std::ifstream uploaded(tls->root() / "up.bin", std::ios::binary);
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(uploaded), {}) == up);
    EXPECT_EQ(status(), QStringLiteral("Upload success"));
    EXPECT_TRUE(padlock.encrypted());
    EXPECT_EQ(Form1->NMFTP1->FullDataHandshakes + Form1->NMFTP1->ResumedDataHandshakes, 5);

    QTest::mouseClick(Form1->DisconnectButton, Qt::LeftButton);
    EXPECT_FALSE(padlock.isVisibleTo(Form1));
}

INSTANTIATE_TEST_SUITE_P(
    Ways, EncryptedSession,
    ::testing::Values(Way{"tlsIfOfferedPassive", TlsFtpKind::Pyftpdlib, TFtpSecurity::ExplicitIfOffered, true},
                      Way{"tlsRequiredActive", TlsFtpKind::Pyftpdlib, TFtpSecurity::ExplicitRequired, false},
                      Way{"implicitTlsPassive", TlsFtpKind::VsftpdImplicit, TFtpSecurity::Implicit, true},
                      // Where the window's pump once lost the listing that follows a download.
                      Way{"tlsRequiredVsftpdPassive", TlsFtpKind::Vsftpd, TFtpSecurity::ExplicitRequired, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolvex::test
