#pragma once
// A throw-away certificate authority made at test time, and the server certificates it signs.
// Clients trust it through SSL_CERT_FILE=caFile().
#include "tests/support/TempDir.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tolvex::test {

struct CertificateRequest {
    std::string commonName = "localhost";
    std::vector<std::string> dnsNames = {"localhost"};
    std::vector<std::string> ipAddresses = {"127.0.0.1"};
    std::chrono::seconds validFrom{-3600};  // relative to now
    std::chrono::seconds validUntil{86400};
    bool selfSigned = false;
};

struct IssuedCertificate {
    std::filesystem::path certificate;  // PEM
    std::filesystem::path key;          // PEM, unencrypted
    std::filesystem::path chain;        // certificate then key, for servers that want one file
};

class TestCa {
public:
    TestCa();
    ~TestCa();
    TestCa(const TestCa&) = delete;
    TestCa& operator=(const TestCa&) = delete;

    const std::filesystem::path& caFile() const { return caFile_; }
    const std::filesystem::path& folder() const { return folder_.path(); }
    // name is the stem of the files written.
    IssuedCertificate issue(const std::string& name, const CertificateRequest& request = {}) const;

private:
    struct Keys;
    TempDir folder_;
    std::unique_ptr<Keys> keys_;
    std::filesystem::path caFile_;
};

// Sets an environment variable for the life of the object, then puts the old value back.
class ScopedEnvironment {
public:
    ScopedEnvironment(std::string name, const std::string& value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string name_;
    bool had_ = false;
    std::string old_;
};

}  // namespace tolvex::test
