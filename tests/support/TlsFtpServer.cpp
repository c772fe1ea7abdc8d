/*
 * Runs a real FTP server as a child process for one test and stops it again. A constructor creates
 * the system user where the kind needs one, then gives startOnFreePort a callback that writes the
 * configuration for a port and spawns the server, along with a readiness check and a way to read
 * the log. TLS and plain servers share that path: tls_ decides whether the certificate reaches the
 * configuration or the command line. The user has to exist before the server starts and go after
 * it stops, which fixes the order of steps in constructors and destructor.
 */
#include "tests/support/TlsFtpServer.h"

#include "tests/support/DebianPackages.h"
#include "tests/support/RealFtpServer.h"
#include "tests/support/Vsftpd.h"

#include <stdexcept>
#include <vector>

namespace tolvex::test {
namespace {

using platform::TlsVersion;

// Relative to the work folder. The child process and the configured vsftpd and ProFTPD logs all
// get this one path, so log() has a single file to read.
constexpr const char* kLog = "server.log";

// pyftpdlib is told its account on the command line; the other kinds log in an account of the
// system.
bool usesSystemUser(TlsFtpKind kind) { return kind != TlsFtpKind::Pyftpdlib; }

std::string vsftpdConfig(std::uint16_t port, const IssuedCertificate* certificate, const TempDir& work, bool implicit,
                         bool ipv6)
{
    std::vector<std::string> lines = vsftpdConfigLines(port, work, work.path() / kLog, ipv6);
    // A null certificate leaves out the whole block, implicit_ssl included, so the server stays in
    // the clear.
    if (certificate)
        lines.insert(lines.end(), {
            "ssl_enable=YES", "require_ssl_reuse=YES", "force_local_logins_ssl=YES", "force_local_data_ssl=YES",
            "ssl_tlsv1=YES", "ssl_sslv2=NO", "ssl_sslv3=NO", "ssl_ciphers=HIGH",
            "rsa_cert_file=" + certificate->certificate.string(), "rsa_private_key_file=" + certificate->key.string(),
            std::string("implicit_ssl=") + (implicit ? "YES" : "NO"),
        });
    return joinedLines(lines);
}

// How a server's configuration names the version it is bound to, or both.
std::string versionWord(TlsVersion version, const char* tls12, const char* tls13, const char* any)
{
    // Whatever is neither Tls12 nor Tls13 gets the last word, so Any needs no test of its own.
    return version == TlsVersion::Tls12 ? tls12 : version == TlsVersion::Tls13 ? tls13 : any;
}

std::string proftpdConfig(std::uint16_t port, const IssuedCertificate* certificate, const TempDir& work,
                          TlsVersion version, std::chrono::seconds sessionLifetime)
{
    const std::string folder = work.path().string();
    std::vector<std::string> lines = {
        "ServerType standalone", "Port " + std::to_string(port), "DefaultAddress 127.0.0.1", "SocketBindTight on",
        "UseIPv6 off", "User nobody", "Group nogroup", "PidFile " + folder + "/proftpd.pid",
        "ScoreboardFile " + folder + "/proftpd.scoreboard", "DelayTable none", "WtmpLog off", "UseReverseDNS off",
        "RequireValidShell off", "AllowOverwrite on", "AllowStoreRestart on", "AuthOrder mod_auth_unix.c", "TransferLog none", "SystemLog " + folder + "/" + kLog,
    };
    // The order counts: ProFTPD reads its file from the top, so ModulePath has to come before
    // LoadModule, and the TLS directives are known only once mod_tls is loaded.
    if (certificate)
        lines.insert(lines.end(), {
            "ModulePath " + (unpackedPackages() / "usr/lib/proftpd").string(), "LoadModule mod_tls.c",
            "TLSEngine on", "TLSRequired on", "TLSProtocol " + versionWord(version, "TLSv1.2", "TLSv1.3", "TLSv1.2 TLSv1.3"),
            "TLSECCertificateFile " + certificate->certificate.string(),
            "TLSECCertificateKeyFile " + certificate->key.string(), "TLSLog " + folder + "/" + kLog,
        });
    // A lifetime of 5 seconds gives "TLSSessionCache internal: 5"; zero adds no line and leaves
    // the server its own default.
    if (certificate && sessionLifetime.count() > 0)
        lines.push_back("TLSSessionCache internal: " + std::to_string(sessionLifetime.count()));
    return joinedLines(lines);
}

}  // namespace

const char* nameOf(TlsFtpKind kind)
{
    switch (kind) {
    case TlsFtpKind::Vsftpd:
        return "vsftpd";
    case TlsFtpKind::VsftpdImplicit:
        return "vsftpd_implicit";
    case TlsFtpKind::Proftpd:
        return "proftpd";
    case TlsFtpKind::PureFtpd:
        return "pure_ftpd";
    case TlsFtpKind::Pyftpdlib:
        return "pyftpdlib";
    }
    // Reached only by a value that is none of the enumerators.
    return "?";
}

// Answers for the user account alone; whether the server's program is installed is not looked at.
bool TlsFtpServer::available(TlsFtpKind kind) { return !usesSystemUser(kind) || ThrowawayUser::possible(); }

TlsFtpServer::TlsFtpServer(TlsFtpKind kind, const IssuedCertificate& certificate, TlsVersion version,
                           std::chrono::seconds sessionLifetime)
    : kind_(kind), certificate_(certificate), version_(version), sessionLifetime_(sessionLifetime), work_("tolvex-tls-server"),
      root_("tolvex-tls-root")
{
    // Comes before the start, since the server must find the account when a client logs in. For
    // pyftpdlib the pointer stays null, which is how user() and password() know to give the
    // virtual account.
    if (usesSystemUser(kind_))
        systemUser_ = std::make_unique<ThrowawayUser>(root_.path());
    // With implicit TLS the server says nothing in the clear before the handshake, so waiting for
    // a greeting would fail; an accepted connection has to do as the sign of life.
    const bool greets = !implicit();
    process_ = startOnFreePort([this](std::uint16_t port) { return spawn(port); },
                               greets ? greetsOnLoopback : acceptsOnLoopback, [this] { return log(); }, port_);
}

TlsFtpServer::TlsFtpServer(TlsFtpKind kind, Plain plain)
    : kind_(kind), tls_(false), ipv6_(plain.ipv6), work_("tolvex-plain-server"), root_("tolvex-plain-root")
{
    // Checked before any user or process exists. The pyftpdlib command line always carries a
    // certificate, implicit TLS has no plain form, and the ProFTPD and Pure-FTPd settings are
    // fixed to 127.0.0.1. Proftpd with ipv6 throws "no plain variant of proftpd on ::1".
    if (kind_ == TlsFtpKind::Pyftpdlib || kind_ == TlsFtpKind::VsftpdImplicit || (ipv6_ && kind_ != TlsFtpKind::Vsftpd))
        throw std::invalid_argument(std::string("no plain variant of ") + nameOf(kind_) + (ipv6_ ? " on ::1" : ""));
    systemUser_ = std::make_unique<ThrowawayUser>(root_.path());
    // The readiness check is wrapped to carry ipv6_, as a server listening on ::1 alone would
    // never answer on 127.0.0.1.
    process_ = startOnFreePort([this](std::uint16_t port) { return spawn(port); },
                               [this](std::uint16_t port, Deadline deadline) { return greetsOnLoopbackOf(port, deadline, ipv6_); },
                               [this] { return log(); }, port_);
}

TlsFtpServer::~TlsFtpServer()
{
    // The server goes first, so that the account is not removed under a running process. The
    // folders follow as members, after this body.
    process_.reset();
    systemUser_.reset();
}

const std::string& TlsFtpServer::user() const { return systemUser_ ? systemUser_->name() : virtualUser_; }
const std::string& TlsFtpServer::password() const
{
    return systemUser_ ? systemUser_->password() : virtualPassword_;
}

// Gives an empty string while the file does not exist yet, as can happen when startup asks for the
// log early.
std::string TlsFtpServer::log() const { return work_.exists(kLog) ? work_.read(kLog) : std::string(); }

std::filesystem::path TlsFtpServer::writeConfig(std::uint16_t port) const
{
    switch (kind_) {
    case TlsFtpKind::Vsftpd:
    case TlsFtpKind::VsftpdImplicit:
        // The null pointer is what tells the configuration builders to leave TLS out.
        return work_.write("vsftpd.conf", vsftpdConfig(port, tls_ ? &certificate_ : nullptr, work_, implicit(), ipv6_));
    case TlsFtpKind::Proftpd:
        return work_.write("proftpd.conf", proftpdConfig(port, tls_ ? &certificate_ : nullptr, work_, version_, sessionLifetime_));
    case TlsFtpKind::PureFtpd:
    case TlsFtpKind::Pyftpdlib:
        break;
    }
    // An empty path: these two servers take their settings from the command line, and spawn() does
    // not use the path for them.
    return {};
}

std::unique_ptr<ChildProcess> TlsFtpServer::spawn(std::uint16_t port) const
{
    const std::filesystem::path config = writeConfig(port);
    // Hides the member function log() for the rest of this method.
    const std::filesystem::path log = work_.path() / kLog;
    std::vector<std::string> argv;
    std::vector<std::string> environment = currentEnvironment();
    switch (kind_) {
    case TlsFtpKind::Vsftpd:
    case TlsFtpKind::VsftpdImplicit:
        argv = {"/usr/sbin/vsftpd", config.string()};
        break;
    case TlsFtpKind::Proftpd:
        argv = {(unpackedPackages() / "usr/sbin/proftpd").string(), "-n", "-q", "-c", config.string()};
        break;
    case TlsFtpKind::PureFtpd:
        // -Y 2: TLS before the login; -E: no anonymous logins; -H: no name look-ups.
        argv = {(unpackedPackages() / "usr/sbin/pure-ftpd").string(), "-S", "127.0.0.1," + std::to_string(port),
                "-l", "unix", "-E", "-H", "-d"};
        if (tls_)
            argv.insert(argv.end(), {"-Y", "2", "-2", certificate_.chain.string()});
        break;
    case TlsFtpKind::Pyftpdlib:
        // The script's arguments are positional, so their order must match what it reads; a
        // lifetime of zero is passed as "0", not left out.
        argv = {"/usr/bin/python3", TOLVEX_SUPPORT_DIR "/tls_pyftpdlib.py", std::to_string(port),
                root_.path().string(), virtualUser_, virtualPassword_, certificate_.certificate.string(),
                certificate_.key.string(), versionWord(version_, "1.2", "1.3", "any"),
                std::to_string(sessionLifetime_.count())};
        environment = pythonEnvironment();
        break;
    }
    return std::make_unique<ChildProcess>(argv, environment, log);
}

}  // namespace tolvex::test
