#pragma once
// What a server's reply to EPSV (229) or PASV (227) names for the data connection.
#include <cstdint>
#include <optional>
#include <string>

struct PassiveTarget {
    std::string host;  // dotted, as the reply names it
    std::uint16_t port;
};

// The port of "(|||port|)", with any delimiter from "!" to "~"; empty when the reply has none.
std::optional<std::uint16_t> ExtendedPassivePort(const std::string& reply);
// The first six comma-separated numbers of 0 to 255 after the code, h1,h2,h3,h4,p1,p2, with or
// without parentheses; empty when the reply has none or names port 0.
std::optional<PassiveTarget> PassiveTargetOf(const std::string& reply);
