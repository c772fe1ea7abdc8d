#pragma once
// Secrets kept in a settings file without their clear text: AES-256-GCM under a random key
// of the user's own, which lives in a private file away from the settings, so a copied or
// shared settings file gives nothing away. A protected value reads "enc:v1:" followed by
// the base64 of nonce, cipher text and tag.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class ProtectedValues {
public:
    // The key file: made (mode 0600) at the first protect, never replaced once it exists.
    explicit ProtectedValues(std::filesystem::path keyFile);

    // The key file in the user's data folder.
    static std::filesystem::path defaultKeyFile();

    static bool isProtected(std::string_view stored);

    // Raises EWriteError naming the key file when no key can be had.
    std::string protect(std::string_view plain);
    // A value stored in the clear comes back as it is; nothing when a protected value does
    // not open (another key, a damaged text, no key file).
    std::optional<std::string> unprotect(std::string_view stored);

private:
    std::optional<std::string> loadKey() const;
    std::string createKey() const;

    std::filesystem::path keyFile_;
};

}  // namespace platform
