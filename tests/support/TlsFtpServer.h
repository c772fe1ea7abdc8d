#pragma once
// Real FTP servers speaking TLS, started by a test on 127.0.0.1 with a certificate of the
// test's CA: logins and data forced to TLS, data connections required to resume the control
// connection's session where the server can require it. The constructor returns once the
// server answers; the destructor stops it and removes its user and folders.
#include "platform/TlsSession.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCa.h"
#include "tests/support/ThrowawayUser.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace tolvex::test {

enum class TlsFtpKind {
    Vsftpd,          // ssl_enable, require_ssl_reuse, forced logins and data
    VsftpdImplicit,  // the same with implicit_ssl: TLS from the first byte
    Proftpd,         // mod_tls, whose default requires the control session on data connections
    PureFtpd,        // -Y 2
    Pyftpdlib,       // TLS_FTPHandler with TLS required for control and data
};

const char* nameOf(TlsFtpKind kind);

class TlsFtpServer {
public:
    // version bounds the server itself where it allows that (ProFTPD, pyftpdlib); vsftpd and
    // pure-ftpd speak what OpenSSL offers, and the client forces the version. sessionLifetime,
    // where not zero, is how long the server honours a session or ticket (ProFTPD, pyftpdlib).
    TlsFtpServer(TlsFtpKind kind, const IssuedCertificate& certificate,
                 platform::TlsVersion version = platform::TlsVersion::Any,
                 std::chrono::seconds sessionLifetime = std::chrono::seconds(0));
    // The same server in the clear, for what a plain session sees (listings, addresses);
    // vsftpd alone also listens on ::1 instead. Not for pyftpdlib (RealFtpServer serves it).
    struct Plain {
        bool ipv6 = false;
    };
    TlsFtpServer(TlsFtpKind kind, Plain plain);
    ~TlsFtpServer();
    TlsFtpServer(const TlsFtpServer&) = delete;
    TlsFtpServer& operator=(const TlsFtpServer&) = delete;

    bool implicit() const { return kind_ == TlsFtpKind::VsftpdImplicit; }
    std::uint16_t port() const { return port_; }
    const std::string& user() const;
    const std::string& password() const;
    // The user's folder: files put here are served, uploads land here.
    const std::filesystem::path& root() const { return root_.path(); }
    std::string log() const;

    // Whether servers that log in system users can run here (root or sudo without password).
    static bool available(TlsFtpKind kind);

private:
    std::unique_ptr<ChildProcess> spawn(std::uint16_t port) const;
    std::filesystem::path writeConfig(std::uint16_t port) const;

    TlsFtpKind kind_;
    bool tls_ = true;
    bool ipv6_ = false;
    IssuedCertificate certificate_;
    platform::TlsVersion version_ = platform::TlsVersion::Any;
    std::chrono::seconds sessionLifetime_{0};
    TempDir work_;
    TempDir root_;
    std::unique_ptr<ThrowawayUser> systemUser_;
    std::string virtualUser_ = "tester";
    std::string virtualPassword_ = "secret";
    std::uint16_t port_ = 0;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace tolvex::test
