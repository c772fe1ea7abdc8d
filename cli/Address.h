#pragma once
// Where to connect, as a user writes it: HOST, [USER@]HOST[:PORT] or ftp://[USER@]HOST[:PORT][/PATH].
#include <cstdint>
#include <optional>
#include <string>

namespace tolvex::cli {

struct Address {
    std::optional<std::string> user;
    std::string host;
    std::optional<std::uint16_t> port;
    std::optional<std::string> path;  // of an ftp:// address, without its leading "/"
};

// Whether text starts with "ftp://", in any case.
bool isFtpAddress(const std::string& text);

// what names the value in the message. A password in the address is refused: it would show in the
// process list and the history. Throws UsageError.
Address parseAddress(const std::string& text, const std::string& what);

}  // namespace tolvex::cli
