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

// Ctrl-C at the question, where the prompt handles it.
class PasswordInterrupted : public PasswordError {
public:
    PasswordInterrupted() : PasswordError("interrupted") {}
};

constexpr const char* kAnonymousUser = "anonymous";
constexpr const char* kAnonymousPassword = "tolvex@example.com";

// The first line of the file, without its line end. Throws PasswordError.
std::string readPasswordFile(const std::string& path);

// Asks on the controlling terminal with echo off; throws PasswordError when there is none.
std::string askPassword(const std::string& prompt);

// --password-file, else the ~/.netrc one, else $TOLVEX_PASSWORD; the anonymous user gets the
// e-mail-shaped password unless a file names another. None: it is to be asked for.
std::optional<std::string> knownPassword(const std::string& user, const std::optional<std::string>& passwordFile,
                                         const std::optional<std::string>& netrcPassword);
// Asks on the terminal for the password of user at host.
std::string askPasswordFor(const std::string& user, const std::string& host);

// Overwrites the text before it is released.
void wipe(std::string& secret);

}  // namespace tolvex::cli
