/*
 * Cuts a line at each run of spaces into views of that line.
 */
#include "engine/ListingWords.h"

std::vector<std::string_view> splitRaw(std::string_view line) {
    std::vector<std::string_view> words;
    words.reserve(16);  // a usual line fits, so it is allocated once
    std::size_t start = 0;
    for (;;) {
        const std::size_t space = line.find(' ', start);
        if (space == std::string_view::npos) {
            words.push_back(line.substr(start));
            return words;
        }
        words.push_back(line.substr(start, space - start));
        // Trailing spaces end in an empty last word: "a  b " gives "a", "b" and "".
        start = std::min(line.find_first_not_of(' ', space), line.size());
    }
}
