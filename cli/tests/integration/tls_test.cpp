// tolvex-cli over TLS against a real TLS server: the choice of --tls and of the address,
// and what it does with a certificate it cannot verify, at a terminal and without one.
#include "cli/tests/support/CliProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCa.h"
#include "tests/support/TlsFtpServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <cctype>

namespace tolvex::cli::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace tolvex::test;

class CliTls : public ::testing::Test {
protected:
    TestCa ca;
    TempDir here{"tolvex-local"};

    CliRun runFor(const TlsFtpServer& server, std::vector<std::string> args) const
    {
        CliRun run;
        run.args = {"-u", server.user()};
        run.args.insert(run.args.end(), args.begin(), args.end());
        run.environment["TOLVEX_PASSWORD"] = server.password();
        run.environment["SSL_CERT_FILE"] = ca.caFile().string();
        run.environment["SSL_CERT_DIR"] = ca.folder().string();
        run.environment["XDG_DATA_HOME"] = (here.path() / "data").string();
        run.environment["HOME"] = here.path().string();
        run.directory = here.path();
        return run;
    }

    static void put(const std::filesystem::path& file, const std::string& text) { std::ofstream(file) << text; }
};

// Each way of asking for TLS gets a protected, verified session and the file; none warns.
TEST_F(CliTls, EveryWayOfAskingForTlsProtectsTheSession)
{
    TlsFtpServer explicitServer(TlsFtpKind::Pyftpdlib, ca.issue("server"));
    put(explicitServer.root() / "a.txt", "protected\n");
    const std::string port = std::to_string(explicitServer.port());
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-P", port, "localhost"}, {"--tls", "require", "-P", port, "localhost"},
          {"ftpes://localhost:" + port}}) {
        SCOPED_TRACE(args.back());
        std::vector<std::string> all = args;
        all.insert(all.end(), {"get", "a.txt", "-"});
        CliRun run = runFor(explicitServer, all);
        run.args.insert(run.args.begin(), "-v");
        const CliResult result = runCli(run);
        EXPECT_EQ(result.exitCode, 0) << result;
        EXPECT_EQ(result.out, "protected\n");
        EXPECT_THAT(result.err, HasSubstr("AUTH TLS"));
        EXPECT_THAT(result.err, HasSubstr("PROT P"));
        EXPECT_THAT(result.err, Not(HasSubstr("warning")));
    }
}

// Without a terminal nobody can decide: exit status 1, the fingerprint and how to trust it;
// that fingerprint given for the run lets it through, another does not.
TEST_F(CliTls, AnUnverifiedCertificateWithoutATerminalFailsWithTheWayToTrustIt)
{
    CertificateRequest selfSigned;
    selfSigned.selfSigned = true;
    TlsFtpServer server(TlsFtpKind::Pyftpdlib, ca.issue("self", selfSigned));
    put(server.root() / "a.txt", "protected\n");
    const std::string port = std::to_string(server.port());
    const CliResult refused = runCli(runFor(server, {"--tls", "require", "-P", port, "localhost", "get", "a.txt", "-"}));
    EXPECT_EQ(refused.exitCode, 1) << refused;
    EXPECT_EQ(refused.out, "");
    // "SHA256:" and 32 colon-separated hex pairs.
    const std::size_t hint = refused.err.find("--trust-fingerprint SHA256:");
    ASSERT_NE(hint, std::string::npos) << refused;
    const std::string fingerprint = refused.err.substr(hint + 20, 7 + 32 * 3 - 1);
    for (std::size_t i = 7; i < fingerprint.size(); ++i)
        ASSERT_TRUE(i % 3 == 0 ? fingerprint[i] == ':' : std::isxdigit(static_cast<unsigned char>(fingerprint[i])) != 0)
            << fingerprint;
    EXPECT_THAT(refused.err, HasSubstr("self-signed"));

    const CliResult trusted =
        runCli(runFor(server, {"--trust-fingerprint", fingerprint, "-P", port, "localhost", "get", "a.txt", "-"}));
    EXPECT_EQ(trusted.exitCode, 0) << trusted;
    EXPECT_EQ(trusted.out, "protected\n");

    std::string other = fingerprint;
    other.back() = other.back() == '0' ? '1' : '0';
    const CliResult wrong = runCli(runFor(server, {"--trust-fingerprint", other, "-P", port, "localhost", "get", "a.txt", "-"}));
    EXPECT_EQ(wrong.exitCode, 1) << wrong;
    EXPECT_THAT(wrong.err, HasSubstr("not the certificate --trust-fingerprint names"));
}

// The extra connections of a parallel copy log in as the main one did: encrypted, and trusting
// the certificate the user trusted for this run and no other (the server refuses a plain login).
TEST_F(CliTls, EveryConnectionOfAParallelCopyIsProtectedAsTheMainOne)
{
    CertificateRequest selfSigned;
    selfSigned.selfSigned = true;
    TlsFtpServer server(TlsFtpKind::Pyftpdlib, ca.issue("self", selfSigned));
    std::filesystem::create_directories(server.root() / "tree");
    const std::string names = "01234567";
    for (char n : names)
        put(server.root() / "tree" / std::string{'f', n}, std::string{'f', 'i', 'l', 'e', ' ', n});
    const std::string port = std::to_string(server.port());
    const CliResult refused = runCli(runFor(server, {"--tls", "require", "-P", port, "localhost", "pwd"}));
    const std::size_t hint = refused.err.find("--trust-fingerprint SHA256:");
    ASSERT_NE(hint, std::string::npos) << refused;
    const std::string fingerprint = refused.err.substr(hint + 20, 7 + 32 * 3 - 1);

    const CliResult copied = runCli(runFor(
        server, {"--trust-fingerprint", fingerprint, "--tls", "require", "-j", "4", "-P", port, "localhost", "getdir", "tree"}));
    EXPECT_EQ(copied.exitCode, 0) << copied;
    for (char n : names) {
        std::ifstream in(here.path() / "tree" / std::string{'f', n});
        std::string text;
        std::getline(in, text);
        EXPECT_EQ(text, (std::string{'f', 'i', 'l', 'e', ' ', n})) << copied;
    }
}

// At a terminal the details are shown and asked about; yes keeps the certificate trusted, so a
// later run without a terminal passes.
TEST_F(CliTls, YesAtTheTerminalKeepsTheCertificateTrusted)
{
    CertificateRequest selfSigned;
    selfSigned.selfSigned = true;
    TlsFtpServer server(TlsFtpKind::Pyftpdlib, ca.issue("self", selfSigned));
    put(server.root() / "a.txt", "protected\n");
    const std::string port = std::to_string(server.port());
    CliRun asked = runFor(server, {"-P", port, "localhost", "get", "a.txt", "-"});
    asked.terminal = true;
    asked.dialogue = {{"[yes/once/NO]: ", "yes\r"}};
    const CliResult first = runCli(asked);
    EXPECT_EQ(first.exitCode, 0) << first;
    EXPECT_THAT(first.err, HasSubstr("SHA256:"));
    EXPECT_EQ(first.out, "protected\n");

    const CliResult later = runCli(runFor(server, {"-P", port, "localhost", "get", "a.txt", "-"}));
    EXPECT_EQ(later.exitCode, 0) << later;
    EXPECT_EQ(later.out, "protected\n");
}

}  // namespace
}  // namespace tolvex::cli::test
