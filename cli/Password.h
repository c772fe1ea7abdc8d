#pragma once
// Where the login password comes from. It is never taken from the command line, never printed
// and never written anywhere.
#include <optional>
#include <stdexcept>
#include <string>

namespace tolvex::cli {

class PasswordError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

constexpr const char* kAnonymousUser = "anonymous";
constexpr const char* kAnonymousPassword = "tolvex@example.com";

// The first line of the file, without its line end. Throws PasswordError.
std::string readPasswordFile(const std::string& path);

// Asks on the controlling terminal with echo off; throws PasswordError when there is none.
std::string askPassword(const std::string& prompt);

// --password-file, else the ~/.netrc one, else $TOLVEX_PASSWORD, else the terminal; the anonymous
// user gets the e-mail-shaped password unless a file names another.
std::string obtainPassword(const std::string& user, const std::optional<std::string>& passwordFile,
                           const std::optional<std::string>& netrcPassword, const std::string& host);

// Overwrites the text before it is released.
void wipe(std::string& secret);

}  // namespace tolvex::cli
