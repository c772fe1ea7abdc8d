#pragma once
// Secrets kept in a settings file without their clear text: AES-256-GCM under a random key
// of the user's own, which lives in a private file away from the settings, so a copied or
// shared settings file gives nothing away. A protected value reads "enc:v1:" followed by
// the base64 of nonce, cipher text and tag.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace platform {

class ProtectedValues {
public:
    // A key file or key folder that others could read, made private on use.
    struct Tightened {
        std::filesystem::path path;
        mode_t was;
        mode_t now;
    };

    // The key file: made (mode 0600) at the first protect, never replaced once it exists.
    // A key that is no regular file of the user's own with exactly one key in it is not used.
    explicit ProtectedValues(std::filesystem::path keyFile);

    // The key file in the user's data folder.
    static std::filesystem::path defaultKeyFile();

    static bool isProtected(std::string_view stored);

    // Raises EWriteError naming the key file, why no key can be had and what to do.
    std::string protect(std::string_view plain);
    // A value stored in the clear comes back as it is; nothing when a protected value does
    // not open (another key, a damaged text, no usable key file).
    std::optional<std::string> unprotect(std::string_view stored);

    // What was made private so far, to be told to the user.
    const std::vector<Tightened>& tightened() const { return tightened_; }

private:
    // The key, or nothing with the reason it cannot be used (empty when there is no key file).
    std::optional<std::string> loadKey(std::string& problem);
    std::string createKey();
    void makePrivate(const std::filesystem::path& path, int fd, mode_t mode, mode_t wanted);

    std::filesystem::path keyFile_;
    std::vector<Tightened> tightened_;
};

}  // namespace platform
