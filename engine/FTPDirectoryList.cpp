#include "engine/FTPDirectoryList.h"

#include <algorithm>
#include <optional>
#include <string_view>

namespace {

// The words as they stand in the line, with no length or count limit; the
// views point into the line so a word's position is known.
std::vector<std::string_view> splitRaw(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t start = 0;
    for (;;) {
        const std::size_t space = line.find(' ', start);
        if (space == std::string_view::npos) {
            words.push_back(line.substr(start));
            return words;
        }
        words.push_back(line.substr(start, space - start));
        start = std::min(line.find_first_not_of(' ', space), line.size());
    }
}

std::string capped(std::string_view word) {
    return std::string(word.substr(0, TFTPDirectoryList::MaxWordLength));
}

bool isDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int numberOf(std::string_view digits) {
    int value = 0;
    for (char c : digits) value = value * 10 + (c - '0');
    return value;
}

// ASCII only, so that CP1251 or UTF-8 bytes never match by accident.
char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Case-insensitive: most servers send "Jan", a few "JAN".
bool isMonth(std::string_view word) {
    static constexpr std::array<std::string_view, 12> months{
        "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
    return std::any_of(months.begin(), months.end(), [word](std::string_view month) {
        return std::equal(word.begin(), word.end(), month.begin(), month.end(),
                          [](char a, char b) { return asciiLower(a) == b; });
    });
}

bool isDay(std::string_view word) {
    return word.size() <= 2 && isDigits(word) && numberOf(word) >= 1 && numberOf(word) <= 31;
}

// "HH:MM" for recent files, a four-digit year for older ones.
bool isTimeOrYear(std::string_view word) {
    if (word.size() == 4) return isDigits(word);
    return word.size() == 5 && word[2] == ':' && isDigits(word.substr(0, 2)) && isDigits(word.substr(3)) &&
           numberOf(word.substr(0, 2)) < 24 && numberOf(word.substr(3)) < 60;
}

struct DatedEntry {
    std::string size, date, name;
};

// Anchoring on the date keeps names with spaces whole: the name is the raw
// rest of the line, so MaxWordLength limits words only, never this name.
std::optional<DatedEntry> findDatedEntry(std::string_view line, bool isLink) {
    const auto words = splitRaw(line);
    // words[0] is the attribute word, so the month is at least the second word.
    for (std::size_t month = 1; month + 3 < words.size(); ++month) {
        if (!isMonth(words[month]) || !isDay(words[month + 1]) || !isTimeOrYear(words[month + 2])) continue;
        // A date followed by spaces only gives an empty name here, as the plain positions would.
        std::string_view name = line.substr(static_cast<std::size_t>(words[month + 3].data() - line.data()));
        if (isLink) name = name.substr(0, name.find(" -> "));
        return DatedEntry{capped(words[month - 1]),
                          std::string(words[month]) + " " + std::string(words[month + 1]) + " " +
                              std::string(words[month + 2]),
                          std::string(name)};
    }
    return std::nullopt;
}

}  // namespace

void TFTPDirectoryList::Clear() {
    AttributeList.clear();
    NameList.clear();
    DateList.clear();
    SizeList.clear();
}

void TFTPDirectoryList::ParseLine(const std::string& line) {
    SplitWords(line);
}

void TFTPDirectoryList::SplitWords(const std::string& line) {
    const auto words = splitRaw(line);
    const auto count = std::min(words.size(), static_cast<std::size_t>(MaxWords));
    // Past MaxWords the middle words are dropped: a listing line needs its first and its last five.
    const std::size_t dropped = words.size() - count;
    Words[1] = capped(words[0]);
    for (std::size_t k = 2; k <= MaxWords; ++k) Words[k] = k <= count ? capped(words[k - 1 + dropped]) : std::string();
    WordCount = static_cast<int32_t>(count);
}

void TFTPUnixList::ParseLine(const std::string& line) {
    SplitWords(line);
    const int32_t n = WordCount;
    if (n <= 7) return;  // "total 12", DOS lines and other short lines

    if (auto dated = findDatedEntry(line, Words[1].starts_with('l'))) {
        AddEntry(Words[1], std::move(dated->size), std::move(dated->date), std::move(dated->name));
        return;
    }
    // Without a recognisable date only the first and the last five words are trusted.
    std::string date = Words[n - 3] + " " + Words[n - 2] + " " + Words[n - 1];
    date.resize(std::min(date.size(), MaxWordLength));
    AddEntry(Words[1], Words[n - 4], std::move(date), Words[n]);
}

void TFTPUnixList::AddEntry(std::string attribute, std::string size, std::string date, std::string name) {
    NameList.push_back(std::move(name));
    SizeList.push_back(std::move(size));
    DateList.push_back(std::move(date));
    AttributeList.push_back(std::move(attribute));
}
