/*
 * Finds the port, or the host and port, of a data connection in the text of an FTP server's reply.
 * Both readers skip the three-character reply code, walk the text by index and take their numbers
 * through readNumber. A reply that does not fit gives an empty result, not a partial one.
 */
#include "engine/PassiveReply.h"

#include <array>

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads at most `digits` digits at text[at] into value, moving at past them.
bool readNumber(const std::string& text, std::size_t& at, std::size_t digits, std::uint32_t& value)
{
    const std::size_t start = at;
    value = 0;
    while (at < text.size() && isDigit(text[at]) && at - start < digits)
        value = value * 10 + static_cast<std::uint32_t>(text[at++] - '0');
    // A digit still standing here means the number was too long: with digits at 3, "1234" stops
    // before the 4 and fails instead of passing as 123.
    return at > start && (at == text.size() || !isDigit(text[at]));
}

std::optional<std::array<std::uint32_t, 6>> sixNumbersAt(const std::string& text, std::size_t at)
{
    std::array<std::uint32_t, 6> fields{};
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0 && (at >= text.size() || text[at++] != ','))
            return std::nullopt;
        if (!readNumber(text, at, 3, fields[i]) || fields[i] > 255)
            return std::nullopt;
    }
    return fields;
}

}  // namespace

std::optional<std::uint16_t> ExtendedPassivePort(const std::string& reply)
{
    const std::size_t open = reply.find('(', 3);
    if (open == std::string::npos || open + 4 >= reply.size())
        return std::nullopt;
    const char delimiter = reply[open + 1];
    if (delimiter < '!' || delimiter > '~' || isDigit(delimiter) || reply[open + 2] != delimiter ||
        reply[open + 3] != delimiter)
        return std::nullopt;
    std::size_t at = open + 4;
    std::uint32_t port = 0;
    if (!readNumber(reply, at, 5, port) || port == 0 || port > 65535 || at + 1 >= reply.size() ||
        reply[at] != delimiter || reply[at + 1] != ')')
        return std::nullopt;
    return static_cast<std::uint16_t>(port);
}

std::optional<PassiveTarget> PassiveTargetOf(const std::string& reply)
{
    for (std::size_t at = 3; at < reply.size(); ++at) {
        // Only the first digit of a run may start a match, so 1192 is not taken for 192. Starting
        // at 3 keeps at - 1 in range.
        if (!isDigit(reply[at]) || isDigit(reply[at - 1]))
            continue;
        const auto fields = sixNumbersAt(reply, at);
        if (!fields)
            continue;
        // The fifth number is the high byte: 4,1 gives 4 * 256 + 1 = 1025, and 255,255 gives
        // 65535, so the cast below loses nothing.
        const std::uint32_t port = (*fields)[4] * 256 + (*fields)[5];
        if (port == 0)
            return std::nullopt;
        return PassiveTarget{std::to_string((*fields)[0]) + "." + std::to_string((*fields)[1]) + "." +
                                 std::to_string((*fields)[2]) + "." + std::to_string((*fields)[3]),
            static_cast<std::uint16_t>(port)};
    }
    return std::nullopt;
}
