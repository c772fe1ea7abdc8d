#pragma once
// What a user needs to decide whether to trust a server's certificate.
#include <string>
#include <vector>

struct x509_st;

namespace platform {

struct TlsCertificate {
    std::string subject;
    std::string issuer;
    std::string notBefore;  // "2026-12-26 04:44:38 UTC"
    std::string notAfter;
    std::vector<std::string> hostNames;  // DNS and IP names, else the common name
    std::string fingerprint;             // "SHA256:" and the digest of the DER in colon hex
    std::string problems;                // why verification failed, "; " between reasons

    // Several lines for a prompt or a terminal.
    std::string describe() const;
};

TlsCertificate describeCertificate(x509_st* certificate);

}  // namespace platform
