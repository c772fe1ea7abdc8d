#pragma once
// The certificates a user chose to trust although they could not be verified: one SHA-256
// fingerprint per host and port, in one file of the data folder that both front ends share.
// Every call reads the file afresh, so what the other program trusted meanwhile counts and
// stays.
#include <cstdint>
#include <filesystem>
#include <string>

namespace platform {

enum class TrustAnswer {
    Trusted,  // this very certificate was trusted for the host and port
    Unknown,  // nothing is kept for the host and port
    Changed,  // another certificate was trusted there: refuse loudly
};

class TrustStore {
public:
    // dataFolder()/trusted-certificates unless another file is given.
    TrustStore();
    explicit TrustStore(std::filesystem::path file);

    const std::filesystem::path& file() const { return file_; }
    // fingerprint in the "SHA256:AB:CD:..." form; letters in either case.
    TrustAnswer lookup(const std::string& host, std::uint16_t port, const std::string& fingerprint) const;
    // Keeps the fingerprint for the host and port in place of any other. False, with error()
    // saying why, when the file cannot be written or the host or fingerprint is malformed.
    bool trust(const std::string& host, std::uint16_t port, const std::string& fingerprint);
    const std::string& error() const { return error_; }

private:
    std::filesystem::path file_;
    mutable std::string error_;
};

}  // namespace platform
