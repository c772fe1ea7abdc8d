#pragma once
#include <cstdio>
#include <string>
#include <string_view>

namespace tolvex::cli {

// The text without its line end, any other line break turned into a space: a reply line or an
// error message fit for one line of stderr.
inline std::string oneLine(std::string_view text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    std::string line(text);
    for (char& c : line)
        if (c == '\n' || c == '\r')
            c = ' ';
    return line;
}

// oneLine(), with every control byte but the tab written as \xNN: a name from the server may hold
// escape sequences that would drive the terminal.
inline std::string displayText(std::string_view text)
{
    std::string shown;
    for (const char c : oneLine(text)) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\t') || byte == 0x7f) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            shown += escaped;
        } else {
            shown += c;
        }
    }
    return shown;
}

// The UTF-8 characters of text, for fitting it to the terminal's columns.
inline int characterCount(std::string_view text)
{
    int count = 0;
    for (const char c : text)
        count += (static_cast<unsigned char>(c) & 0xc0) != 0x80 ? 1 : 0;
    return count;
}

}  // namespace tolvex::cli
