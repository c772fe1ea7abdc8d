#include "engine/FTPDirectoryList.h"

#include "engine/DosListing.h"
#include "engine/ListingDate.h"
#include "engine/ListingWords.h"

#include <algorithm>
#include <optional>
#include <string_view>

namespace {

std::string capped(std::string_view word) {
    return std::string(word.substr(0, TFTPDirectoryList::MaxWordLength));
}

std::string joined(const std::vector<std::string_view>& words, std::size_t from, std::size_t count) {
    std::string text(words[from]);
    for (std::size_t k = from + 1; k < from + count; ++k) (text += ' ') += words[k];
    return text;
}

std::string_view gluedSize(std::string_view word);

struct DatedEntry {
    std::string size, date, name;
    // A number stands before the date, not the attribute: even a short line is an entry then.
    bool sized;
};

// Anchoring on the date keeps names with spaces whole: the name is the raw
// rest of the line, so MaxWordLength limits words only, never this name.
// An owner and group such as "jan 20" can look like a date too; the real one
// has a number before it and at least one more column in front of that.
std::optional<DatedEntry> findDatedEntry(std::string_view line, bool isLink) {
    const auto words = splitRaw(line);
    std::size_t best = 0, bestLength = 0;
    int bestRank = 0;
    // words[0] is the attribute word, so the date is at least the second word.
    for (std::size_t at = 1; at + 1 < words.size(); ++at) {
        const std::size_t length = dateWordsAt(words, at);
        if (length == 0 || at + length >= words.size()) continue;
        const int rank = at >= 2 && isDigits(words[at - 1]) ? (at >= 3 ? 3 : 2) : at >= 3 && !gluedSize(words[at - 1]).empty() ? 2 : 1;
        if (rank > bestRank) {
            best = at;
            bestLength = length;
            bestRank = rank;
            if (rank == 3) break;
        }
    }
    if (bestRank == 0) return std::nullopt;
    // One space follows a right-aligned time or year, so a name may itself start with spaces;
    // spaces alone give an empty name, as the plain positions would.
    const std::string_view last = words[best + bestLength - 1];
    std::string_view name = line.substr(static_cast<std::size_t>(last.data() - line.data()) + last.size() + 1);
    if (name.find_first_not_of(' ') == std::string_view::npos) name = {};
    if (isLink) name = name.substr(0, name.find(" -> "));
    const std::string_view size = isDigits(words[best - 1]) || best < 3 ? words[best - 1] : gluedSize(words[best - 1]);
    return DatedEntry{capped(size.empty() ? words[best - 1] : size), joined(words, best, bestLength), std::string(name),
                      bestRank >= 2};
}

// "ftpusers123456": a long group name and a wide size with no space left between them.
std::string_view gluedSize(std::string_view word) {
    const std::size_t digits = word.find_last_not_of("0123456789") + 1;
    return digits > 0 && digits < word.size() ? word.substr(digits) : std::string_view();
}

// "-rw-r--r--" and the like, perhaps with a marker of an access list after it.
bool isUnixMode(std::string_view word) {
    if (word.size() < 10 || word.size() > 11 || std::string_view("-dlcbps").find(word[0]) == std::string_view::npos)
        return false;
    return std::all_of(word.begin() + 1, word.begin() + 10,
                       [](char c) { return std::string_view("-rwxsStTl").find(c) != std::string_view::npos; });
}

// A server that gives no date: "-rw-r--r--   1 owner group   1234 name", the group perhaps missing.
std::optional<ListingEntry> findUndatedEntry(std::string_view line) {
    const auto words = splitRaw(line);
    if (words.size() < 5 || !isUnixMode(words[0]) || !isDigits(words[1])) return std::nullopt;
    const std::size_t size = isDigits(words[4]) ? 4 : isDigits(words[3]) ? 3 : 0;
    // A month after the size is a date cut short: a damaged line, not one without a date.
    if (size == 0 || size + 1 >= words.size() || isAnyMonth(words[size + 1])) return std::nullopt;
    const std::string_view name =
        line.substr(static_cast<std::size_t>(words[size].data() - line.data()) + words[size].size() + 1);
    if (name.find_first_not_of(' ') == std::string_view::npos) return std::nullopt;
    return ListingEntry{capped(words[0]), capped(words[size]), "", std::string(name)};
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
    const std::string_view text = withoutIndent(line);
    if (auto dos = parseDosLine(text)) {
        AddEntry(std::move(dos->attribute), std::move(dos->size), std::move(dos->date), std::move(dos->name));
        return;
    }
    const int32_t n = WordCount;
    std::string attribute = capped(text.substr(0, text.find(' ')));
    if (auto dated = findDatedEntry(text, attribute.starts_with('l'))) {
        // Short lines ("total 12") are dropped unless a size and a date make them an entry.
        if (dated->sized || n > 7)
            AddEntry(std::move(attribute), std::move(dated->size), std::move(dated->date), std::move(dated->name));
        return;
    }
    if (n <= 7) {
        if (auto undated = findUndatedEntry(text))
            AddEntry(std::move(undated->attribute), std::move(undated->size), "", std::move(undated->name));
        return;
    }
    // Without a recognisable date only the first and the last five words are trusted.
    std::string date = Words[n - 3] + " " + Words[n - 2] + " " + Words[n - 1];
    date.resize(std::min(date.size(), MaxWordLength));
    AddEntry(std::move(attribute), Words[n - 4], std::move(date), Words[n]);
}

void TFTPDirectoryList::AddEntry(std::string attribute, std::string size, std::string date, std::string name) {
    NameList.push_back(std::move(name));
    SizeList.push_back(std::move(size));
    DateList.push_back(std::move(date));
    AttributeList.push_back(std::move(attribute));
}
