#pragma once
// A local system user made for one test, with a random password and the given home, removed
// again when the object goes; servers that log in through PAM or /etc/shadow accept it.
// Needs root, or sudo without a password.
#include <filesystem>
#include <string>

namespace tolvex::test {

class ThrowawayUser {
public:
    explicit ThrowawayUser(const std::filesystem::path& home);  // throws std::runtime_error
    ~ThrowawayUser();
    ThrowawayUser(const ThrowawayUser&) = delete;
    ThrowawayUser& operator=(const ThrowawayUser&) = delete;

    const std::string& name() const { return name_; }
    const std::string& password() const { return password_; }

    // Whether this process may make users at all.
    static bool possible();

private:
    std::string name_;
    std::string password_;
};

}  // namespace tolvex::test
