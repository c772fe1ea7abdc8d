#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

// What the listing parsers share: one parsed entry and the small tests they apply to words.
struct ListingEntry {
    std::string attribute, size, date, name;
};

// The words as they stand in the line, with no length or count limit; the
// views point into the line so a word's position is known.
std::vector<std::string_view> splitRaw(std::string_view line);

// The line without the spaces some servers indent it with.
inline std::string_view withoutIndent(std::string_view line) {
    return line.substr(std::min(line.find_first_not_of(' '), line.size()));
}

inline bool isDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Only for words that passed isDigits and are short enough not to overflow.
inline int numberOf(std::string_view digits) {
    int value = 0;
    for (char c : digits) value = value * 10 + (c - '0');
    return value;
}

inline bool isNumberIn(std::string_view word, std::size_t maxDigits, int low, int high) {
    return word.size() <= maxDigits && isDigits(word) && numberOf(word) >= low && numberOf(word) <= high;
}

// ASCII only, so that CP1251 or UTF-8 bytes never match by accident.
inline bool equalsIgnoringAsciiCase(std::string_view word, std::string_view lower) {
    return std::equal(word.begin(), word.end(), lower.begin(), lower.end(), [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
    });
}
