#pragma once
// Credentials from ~/.netrc, as the classic ftp client reads them.
#include <optional>
#include <string>
#include <string_view>

namespace tolvex::cli {

struct NetrcEntry {
    std::optional<std::string> login;
    std::optional<std::string> password;
};

// The entry of machine host, else the "default" entry. Tokens are separated by blanks and line
// ends; "macdef" bodies (up to a blank line) are skipped.
std::optional<NetrcEntry> findNetrcEntry(std::string_view text, const std::string& host);

// The entry for host in $HOME/.netrc. A file that others may read or write is ignored with a
// warning on stderr, since it may hold passwords.
std::optional<NetrcEntry> netrcFor(const std::string& host);

}  // namespace tolvex::cli
