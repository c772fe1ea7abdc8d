/*
 * Splits an address typed by a user into scheme, user, host, port and path, and throws
 * EAddressError on what it refuses. ParseFtpAddress cuts from the outside in: scheme, path after
 * the first slash, user before the last '@', then host and port. Percent escapes are decoded only
 * after these cuts and only in URLs, so an escaped separator stays part of its field.
 * ParseEndpoint shares the host and port step but fills in port 21.
 */
#include "engine/FtpAddress.h"

#include <utility>

#include <algorithm>
#include <charconv>
#include <string_view>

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

// The parameter whole serves only the error message, which quotes the full address and not just
// the field being decoded.
std::string percentDecoded(const std::string& text, const std::string& whole, const std::string& what)
{
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded += text[i];
            continue;
        }
        // Both digits must lie inside the text: "%4" at its end fails the length test. A bad first
        // digit leaves low at -1 as well, so the one check below catches either; "%41" gives 4 *
        // 16 + 1 = 65, 'A'.
        const int high = i + 2 < text.size() ? hexValue(text[i + 1]) : -1;
        const int low = high >= 0 ? hexValue(text[i + 2]) : -1;
        if (low < 0)
            throw EAddressError(what + ": a broken %-escape in '" + whole + "'");
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return decoded;
}

void refuseControlBreaks(const std::string& text, const std::string& what)
{
    // The length 3 is spelled out because a view built from the bare literal would end before its
    // NUL.
    if (text.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
        throw EAddressError(what + ": the address holds a line break or NUL");
}

// Ftp has to stay first: without tlsSchemes, schemeOf stops at the first other entry. The prefixes
// must be lower case, since only the text's letters are folded.
constexpr std::pair<std::string_view, FtpScheme> kSchemes[] = {
    {"ftp://", FtpScheme::Ftp}, {"ftps://", FtpScheme::Ftps}, {"ftpes://", FtpScheme::Ftpes}};

const std::pair<std::string_view, FtpScheme>* schemeOf(const std::string& text, bool tlsSchemes)
{
    for (const auto& scheme : kSchemes) {
        if (!tlsSchemes && scheme.second != FtpScheme::Ftp)
            break;
        const std::string_view prefix = scheme.first;
        if (text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
                return a == (b >= 'A' && b <= 'Z' ? char(b - 'A' + 'a') : b);
            }))
            return &scheme;
    }
    return nullptr;
}

}  // namespace

bool IsFtpAddress(const std::string& text) { return schemeOf(text, false) != nullptr; }

std::uint16_t ParsePortNumber(const std::string& text, const std::string& what)
{
    std::uint16_t port = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, port);
    // from_chars takes no sign or leading space for an unsigned type and reports 65536 as out of
    // range. The stop test refuses a tail, as in "21x".
    if (text.empty() || error != std::errc() || stop != end || port == 0)
        throw EAddressError(what + " needs a port from 1 to 65535, not '" + text + "'");
    return port;
}

namespace {

struct HostAndPort {
    std::string host;
    std::optional<std::uint16_t> port;  // none where the text names none
};

HostAndPort splitHostAndPort(const std::string& text, const std::string& what)
{
    HostAndPort split;
    // An IPv6 address takes a port only in brackets; bare, its colons are its own.
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string::npos)
            throw EAddressError(what + ": no ']' after the '[' of '" + text + "'");
        split.host = text.substr(1, close - 1);
        const std::string after = text.substr(close + 1);
        if (!after.empty() && after.front() != ':')
            throw EAddressError(what + ": only ':PORT' may follow the ']' of '" + text + "'");
        if (!after.empty())
            split.port = ParsePortNumber(after.substr(1), what);
    } else {
        // More than one colon means a bare IPv6 address, so "::1" is all host, while "host:2121"
        // splits at its colon. With npos, substr takes the whole text.
        const std::size_t colon = std::count(text.begin(), text.end(), ':') > 1 ? std::string::npos : text.rfind(':');
        split.host = text.substr(0, colon);
        if (colon != std::string::npos)
            split.port = ParsePortNumber(text.substr(colon + 1), what);
    }
    if (split.host.empty())
        throw EAddressError(what + " needs a host name");
    return split;
}

}  // namespace

FtpEndpoint ParseEndpoint(const std::string& text, const std::string& what)
{
    HostAndPort split = splitHostAndPort(text, what);
    return {std::move(split.host), split.port.value_or(21)};
}

FtpAddress ParseFtpAddress(const std::string& text, const std::string& what, bool tlsSchemes)
{
    const auto* scheme = schemeOf(text, tlsSchemes);
    const bool url = scheme != nullptr;
    if (!url && text.find("://") != std::string::npos)
        throw EAddressError(what + (tlsSchemes ? ": only ftp:// addresses (or ftps://, ftpes://), not '" : ": only ftp:// addresses, not '") + text + "'");
    std::string rest = url ? text.substr(scheme->first.size()) : text;
    std::string path;
    // Only a URL has a path; in plain text a slash stays in what is read as user or host.
    const std::size_t slash = url ? rest.find('/') : std::string::npos;
    if (slash != std::string::npos) {
        path = rest.substr(slash + 1);
        rest.resize(slash);
    }
    FtpAddress address;
    address.scheme = url ? scheme->second : FtpScheme::Ftp;
    // Before anything echoes the address, so a message never shows the password.
    const std::size_t at = rest.rfind('@');
    // A colon before the last '@' means a password: in "joe:pw@host" it is at 3 and the '@' at 6.
    // In "joe@host:21" it comes later and is a port; with no colon, npos is never below at.
    if (at != std::string::npos && rest.find(':') < at)
        throw EAddressError(what + ": no password in the address (it would show to others); it is asked for");
    path = url ? percentDecoded(path, text, what) : path;
    // Checked after decoding, because "%0D%0A" becomes a real line break only then.
    refuseControlBreaks(path, what);
    if (!path.empty())
        address.path = path;
    if (at != std::string::npos) {
        std::string user = rest.substr(0, at);
        user = url ? percentDecoded(user, text, what) : user;
        refuseControlBreaks(user, what);
        if (user.empty())
            throw EAddressError(what + ": an empty user name before '@'");
        address.user = user;
        rest.erase(0, at + 1);
    }
    refuseControlBreaks(rest, what);
    // A port only where the text gives one: the caller's default (990 for ftps://, a port
    // option) stands otherwise.
    if (rest.find_first_of(":[") != std::string::npos) {
        HostAndPort split = splitHostAndPort(rest, what);
        address.host = std::move(split.host);
        address.port = split.port;
    } else {
        address.host = rest;
    }
    if (address.host.empty())
        throw EAddressError(what + " needs a host name");
    return address;
}
