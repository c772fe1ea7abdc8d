/*
 * Converts names between a server's character set and UTF-8 through iconv. The four public
 * conversions differ in what they do with a byte or character that does not fit: decodeName() puts
 * a mark in its place, encodeName() returns nothing, nameToSend() throws, and localName() falls
 * back to the original bytes. Plain ASCII and valid UTF-8 are recognised first where that spares a
 * conversion.
 */
#include "platform/Charset.h"

#include "platform/Exceptions.h"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <vector>

namespace platform {
namespace {

const char* iconvName(Charset charset)
{
    switch (charset) {
    case Charset::cp1251:
        return "CP1251";
    case Charset::koi8r:
        return "KOI8-R";
    case Charset::cp866:
        return "CP866";
    case Charset::cp1250:
        return "CP1250";
    case Charset::automatic:
    case Charset::utf8:
        break;
    }
    return "UTF-8";
}

// iconv over the whole text; a byte it cannot take is replaced, or ends the conversion when
// there is no replacement.
std::optional<std::string> convert(std::string_view text, const char* to, const char* from, std::string_view replacement)
{
    const iconv_t cd = iconv_open(to, from);
    if (cd == iconv_t(-1))
        return std::nullopt;
    // Four bytes for each input byte is ample: a character of the single-byte sets, like the
    // replacement mark, takes at most three in UTF-8.
    std::vector<char> out(text.size() * 4 + 8);
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    char* next = out.data();
    std::size_t outLeft = out.size();
    bool whole = true;
    while (inLeft > 0 && iconv(cd, &in, &inLeft, &next, &outLeft) == std::size_t(-1)) {
        // iconv stops with its input at the offending byte. EILSEQ is a sequence that does not fit
        // and EINVAL one cut off at the end; both are replaced one byte at a time, so "A", 0xFF,
        // "B" read as UTF-8 becomes A, U+FFFD, B.
        if ((errno != EILSEQ && errno != EINVAL) || replacement.empty() || outLeft < replacement.size()) {
            whole = false;
            break;
        }
        next = std::copy(replacement.begin(), replacement.end(), next);
        outLeft -= replacement.size();
        ++in;
        --inLeft;
    }
    iconv_close(cd);
    if (!whole)
        return std::nullopt;
    return std::string(out.data(), static_cast<std::size_t>(next - out.data()));
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

constexpr std::pair<const char*, Charset> kNames[] = {{"auto", Charset::automatic}, {"utf-8", Charset::utf8},
    {"cp1251", Charset::cp1251}, {"koi8-r", Charset::koi8r}, {"cp866", Charset::cp866}, {"cp1250", Charset::cp1250}};

// True for an empty text too, so empty names skip conversion.
bool plainAscii(std::string_view bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

std::optional<Charset> charsetNamed(std::string_view name)
{
    std::string lower(name);
    // The unsigned parameter matters, since tolower is undefined for negative values other than
    // EOF.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    for (const auto& [text, charset] : kNames)
        if (lower == text)
            return charset;
    return std::nullopt;
}

const char* charsetName(Charset charset)
{
    for (const auto& [text, named] : kNames)
        if (named == charset)
            return text;
    return "auto";
}

bool validUtf8(std::string_view bytes)
{
    for (std::size_t i = 0; i < bytes.size();) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        // Number of continuation bytes the lead byte calls for, or -1 for bytes that cannot lead:
        // 0x80 to 0xC1 and 0xF5 upward.
        const int more = c < 0x80 ? 0 : c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : -1;
        if (more < 0 || bytes.size() - i <= static_cast<std::size_t>(more))
            return false;
        // The mask keeps the lead byte's payload. For E2 82 AC, more is 2 and the mask 0x0F, so
        // code goes from 0x2 to 0x82 to 0x20AC.
        std::uint32_t code = more == 0 ? c : c & (0x3F >> more);
        for (int k = 1; k <= more; ++k) {
            const unsigned char d = static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]);
            if ((d & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (d & 0x3F);
        }
        // Overlong forms, surrogates and what lies past Unicode are no UTF-8.
        static const std::uint32_t least[] = {0, 0x80, 0x800, 0x10000};
        // For example, E0 80 80 decodes to 0, which is below the 0x800 a three-byte form must
        // reach, and is refused.
        if (code < least[more] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
            return false;
        i += static_cast<std::size_t>(more) + 1;
    }
    return true;
}

std::string decodeName(std::string_view bytes, Charset charset)
{
    if (plainAscii(bytes))
        return std::string(bytes);
    if ((charset == Charset::automatic || charset == Charset::utf8) && validUtf8(bytes))
        return std::string(bytes);
    // Automatic gets here only when the bytes are not valid UTF-8.
    const Charset from = charset == Charset::automatic ? Charset::cp1251 : charset;
    // Broken UTF-8 in a UTF-8 set: each byte that does not fit is shown as U+FFFD.
    return convert(bytes, "UTF-8", iconvName(from), kReplacement).value_or(std::string(bytes));
}

std::optional<std::string> encodeName(std::string_view utf8, Charset charset)
{
    if (charset == Charset::automatic || charset == Charset::utf8)
        return std::string(utf8);
    // With no replacement given, the first character that has no form in the set fails the whole
    // name.
    return convert(utf8, iconvName(charset), "UTF-8", {});
}

std::string nameToSend(std::string_view name, Charset charset)
{
    if (plainAscii(name) || !validUtf8(name))
        return std::string(name);
    if (std::optional<std::string> encoded = encodeName(name, charset))
        return *std::move(encoded);
    throw Exception("The name \"" + std::string(name) + "\" has a character that " + iconvName(charset) +
                    " cannot hold; choose another character set for the site or another name");
}

std::string localName(std::string_view bytes, Charset charset)
{
    if (charset == Charset::automatic || charset == Charset::utf8 || plainAscii(bytes))
        return std::string(bytes);
    return convert(bytes, "UTF-8", iconvName(charset), {}).value_or(std::string(bytes));
}

}  // namespace platform
