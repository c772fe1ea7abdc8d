#include "engine/DosListing.h"

#include "engine/FTPDirectoryList.h"
#include "engine/ListingDate.h"

namespace {

// "11:14AM", "11:14pm" or the 24-hour "23:14".
bool isDosTime(std::string_view word) {
    if (word.size() > 2) {
        const std::string_view suffix = word.substr(word.size() - 2);
        if (equalsIgnoringAsciiCase(suffix, "am") || equalsIgnoringAsciiCase(suffix, "pm")) {
            const std::string_view clock = word.substr(0, word.size() - 2);
            return isClockTime(clock) && isNumberIn(clock.substr(0, clock.find(':')), 2, 1, 12);
        }
    }
    return isClockTime(word);
}

// Digits, perhaps grouped by commas.
bool isDosSize(std::string_view word) {
    return isDigits(word.substr(0, 1)) &&
           std::all_of(word.begin(), word.end(), [](char c) { return c == ',' || (c >= '0' && c <= '9'); });
}

}  // namespace

std::optional<ListingEntry> parseDosLine(std::string_view line) {
    // Unix attributes never start with a digit, so their lines leave here at once.
    if (line.empty() || line.front() < '0' || line.front() > '9') return std::nullopt;
    const auto words = splitRaw(line);
    if (words.size() < 4 || !isNumericDate(words[0]) || !isDosTime(words[1])) return std::nullopt;
    const std::string_view kind = words[2];
    const bool folder = kind == "<DIR>";
    if (!folder && !isDosSize(kind)) return std::nullopt;
    // The size is right-aligned, so one space follows it and the rest is the name; after "<DIR>"
    // the padding runs up to the name.
    const std::size_t end = static_cast<std::size_t>(kind.data() - line.data()) + kind.size();
    const std::string_view name =
        folder ? line.substr(static_cast<std::size_t>(words[3].data() - line.data())) : line.substr(end + 1);
    if (name.find_first_not_of(' ') == std::string_view::npos) return std::nullopt;
    return ListingEntry{folder ? "d" : "-", folder ? "0" : std::string(kind.substr(0, TFTPDirectoryList::MaxWordLength)),
                        std::string(words[0]) + " " + std::string(words[1]), std::string(name)};
}
