#pragma once
// The command line of tolvex-cli.
#include "cli/Address.h"
#include "platform/Charset.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolvex::cli {

using Endpoint = FtpEndpoint;

// --tls: off sends everything in the clear; auto asks with AUTH TLS and goes on unencrypted,
// with a warning, where the server refuses; require goes no further without TLS; implicit
// speaks TLS from the first byte.
enum class TlsChoice : std::uint8_t { Off, Auto, Require, Implicit };

struct Options {
    std::optional<Address> server;  // HOST, its port defaulting to --port
    std::string serverText;         // HOST as given
    std::uint16_t port = 21;
    std::optional<std::string> user;
    std::optional<std::string> passwordFile;
    std::optional<Endpoint> proxy;
    std::int32_t timeoutMs = 60000;  // of every wait; 0: none
    bool active = false;             // the server opens the data connections (PORT)
    int parallel = 1;                // connections of a folder copy or mget/mput without -j
    std::optional<std::string> commands;  // --commands
    std::vector<std::string> command;     // COMMAND ARG... after HOST
    TlsChoice tls = TlsChoice::Auto;  // ftps:// and ftpes:// in HOST choose for themselves
    std::optional<std::string> trustFingerprint;  // "SHA256:..." trusted for this run
    platform::Charset charset = platform::Charset::automatic;  // of the server's names
    bool verbose = false;
    bool quiet = false;
    bool help = false;
    bool version = false;
};

// Options come before HOST; everything after HOST belongs to the command. Each option changes
// what defaults holds (the user's settings). Throws UsageError.
Options parseOptions(const std::vector<std::string>& args, Options defaults = {});

// The most connections one copy may open.
constexpr int kMaxParallel = 16;

// "N" in 1..kMaxParallel. Throws UsageError.
int parseParallel(const std::string& text);

// "auto", "utf-8", "cp1251", "koi8-r", "cp866" or "cp1250". Throws UsageError.
platform::Charset parseCharset(const std::string& text);

// "N" in 1..65535; what names the value in the message. Throws UsageError.
std::uint16_t parsePort(const std::string& text, const std::string& what);

// "HOST" or "HOST:PORT" with the port defaulting to 21. Throws UsageError.
Endpoint parseEndpoint(const std::string& text, const std::string& what);

}  // namespace tolvex::cli
