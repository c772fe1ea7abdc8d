#pragma once
// Where to connect, as a user writes it: HOST, [USER@]HOST[:PORT] or ftp://[USER@]HOST[:PORT][/PATH].
// Both front ends read addresses this one way.
#include "platform/Exceptions.h"

#include <cstdint>
#include <optional>
#include <string>

// ftps:// is TLS from the first byte (port 990 as a rule); ftpes:// asks for it with AUTH TLS
// and goes no further without it.
enum class FtpScheme : std::uint8_t { Ftp, Ftps, Ftpes };

struct FtpAddress {
    FtpScheme scheme = FtpScheme::Ftp;
    std::optional<std::string> user;
    std::string host;
    std::optional<std::uint16_t> port;
    std::optional<std::string> path;  // of an ftp:// address, without its leading "/"
};

struct FtpEndpoint {
    std::string host;
    std::uint16_t port = 21;
};

// A refused address; the message starts with the name of the value.
class EAddressError : public Exception {
    using Exception::Exception;
};

// Whether text starts with "ftp://", in any case.
bool IsFtpAddress(const std::string& text);

// what names the value in the message. A password in the address is refused (it would show in
// the process list and the history), and so is a line break or NUL, which would smuggle a second
// command in. tlsSchemes: ftps:// and ftpes:// too, where the caller honours what they ask for.
FtpAddress ParseFtpAddress(const std::string& text, const std::string& what, bool tlsSchemes = false);

// "N" in 1..65535.
std::uint16_t ParsePortNumber(const std::string& text, const std::string& what);

// "HOST", "HOST:PORT", an IPv6 address bare ("::1") or in brackets ("[::1]", "[::1]:2121"),
// the port defaulting to 21.
FtpEndpoint ParseEndpoint(const std::string& text, const std::string& what);
