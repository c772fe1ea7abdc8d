/*
 * Translates the TLS choice into the engine's security level and installs the callbacks that
 * answer for a server refusing TLS or showing an unverified certificate.
 */
#include "cli/CertificatePrompt.h"
#include "cli/Session.h"

#include <unistd.h>

#include <iostream>

namespace tolvex::cli {

namespace {

TFtpSecurity securityOf(TlsChoice choice)
{
    switch (choice) {
    case TlsChoice::Off:
        return TFtpSecurity::None;
    case TlsChoice::Auto:
        break;
    case TlsChoice::Require:
        return TFtpSecurity::ExplicitRequired;
    case TlsChoice::Implicit:
        return TFtpSecurity::Implicit;
    }
    return TFtpSecurity::ExplicitIfOffered;
}

}  // namespace

void Session::secureWith(TlsChoice choice)
{
    ftp_.Security = securityOf(choice);
    ftp_.OnUnencrypted = [](const std::string& reply, bool& proceed) {
        std::cerr << "tolvex-cli: warning: the server refused TLS (" << reply
                  << "); the password and the files cross the network unencrypted (--tls require refuses that)\n";
        proceed = true;
    };
    ftp_.OnUnverifiedCertificate = [this](const platform::TlsCertificate& certificate, TTrustAnswer& answer) {
        // The question goes to stderr and the answer comes from stdin, so both must be terminals.
        const bool terminal = ::isatty(STDIN_FILENO) == 1 && ::isatty(STDERR_FILENO) == 1;
        answer = judgeCertificate(certificate, login_.trustFingerprint, terminal, std::cin, std::cerr);
        // open() clears this before connecting and reads it when Connect() throws: a refusal is
        // then reported as a failed command, not as NoConnection.
        certificateRefused_ = answer == TTrustAnswer::Refuse;
    };
}

}  // namespace tolvex::cli
