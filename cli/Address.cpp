#include "cli/Address.h"

#include "cli/ExitCode.h"
#include "cli/Options.h"

#include <algorithm>
#include <string_view>

namespace tolvex::cli {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// %XX escapes of an ftp:// address; a line break or NUL would smuggle a second FTP command in.
std::string percentDecoded(const std::string& text, const std::string& what)
{
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded += text[i];
            continue;
        }
        const int high = i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
        const int low = high >= 0 ? hexValue(text[i + 2]) : -1;
        if (low < 0)
            throw UsageError(what + ": a broken %-escape in '" + text + "'");
        const char c = static_cast<char>(high * 16 + low);
        if (c == '\r' || c == '\n' || c == '\0')
            throw UsageError(what + ": the address holds a line break or NUL");
        decoded += c;
        i += 2;
    }
    return decoded;
}

constexpr std::string_view kScheme = "ftp://";

}  // namespace

bool isFtpAddress(const std::string& text)
{
    return text.size() >= kScheme.size() && std::equal(kScheme.begin(), kScheme.end(), text.begin(), [](char a, char b) {
               return a == (b >= 'A' && b <= 'Z' ? char(b - 'A' + 'a') : b);
           });
}

Address parseAddress(const std::string& text, const std::string& what)
{
    const bool url = isFtpAddress(text);
    std::string rest = url ? text.substr(kScheme.size()) : text;
    Address address;
    if (url) {
        const std::size_t slash = rest.find('/');
        if (slash != std::string::npos) {
            const std::string path = percentDecoded(rest.substr(slash + 1), what);
            if (!path.empty())
                address.path = path;
            rest.resize(slash);
        }
    } else if (text.find("://") != std::string::npos) {
        throw UsageError(what + ": only ftp:// addresses, not '" + text + "'");
    }
    const std::size_t at = rest.rfind('@');
    if (at != std::string::npos) {
        std::string user = rest.substr(0, at);
        if (user.find(':') != std::string::npos)
            throw UsageError(what + ": no password in the address (it would show to others); it is asked for");
        user = url ? percentDecoded(user, what) : user;
        if (user.empty())
            throw UsageError(what + ": an empty user name before '@'");
        address.user = user;
        rest.erase(0, at + 1);
    }
    if (rest.find(':') != std::string::npos) {
        const Endpoint endpoint = parseEndpoint(rest, what);
        address.host = endpoint.host;
        address.port = endpoint.port;
    } else {
        address.host = rest;
    }
    if (address.host.empty())
        throw UsageError(what + " needs a host name");
    return address;
}

}  // namespace tolvex::cli
