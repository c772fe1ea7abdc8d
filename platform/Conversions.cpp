/*
 * Parses a decimal 32-bit integer by trimming blanks, dropping a plus and requiring from_chars to
 * consume all that remains.
 */
#include "platform/Conversions.h"

#include "platform/Exceptions.h"

#include <charconv>

std::int32_t StrToInt(std::string_view text)
{
    std::string_view digits = text;
    while (!digits.empty() && (digits.front() == ' ' || digits.front() == '\t'))
        digits.remove_prefix(1);
    while (!digits.empty() && (digits.back() == ' ' || digits.back() == '\t'))
        digits.remove_suffix(1);
    // from_chars takes a minus but no plus.
    if (digits.starts_with('+') && !digits.substr(1).starts_with('-'))
        digits.remove_prefix(1);
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 10);
    // The end check rejects trailing characters: "12x" fails although from_chars reads 12, and
    // "+-5" fails because its plus was kept.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
        throw EConvertError::notAnInteger(std::string(text));
    return value;
}
