#include "engine/ListingDate.h"

#include "engine/ListingWords.h"

#include <array>

namespace {

constexpr std::array<std::string_view, 12> englishMonths{"jan", "feb", "mar", "apr", "may", "jun",
                                                         "jul", "aug", "sep", "oct", "nov", "dec"};
// German servers put the day first ("2. Okt. 2003"); month-first words stay English only, so a
// name such as "Dez 22 01:22 x" after an unknown column is never taken for a date.
constexpr std::array<std::string_view, 5> germanMonths{"m\xC3\xA4r", "mrz", "mai", "okt", "dez"};

// Korean and Japanese units after the number.
constexpr std::array<std::string_view, 2> yearUnits{"\xEB\x85\x84", "\xE5\xB9\xB4"};
constexpr std::array<std::string_view, 2> monthUnits{"\xEC\x9B\x94", "\xE6\x9C\x88"};
constexpr std::array<std::string_view, 2> dayUnits{"\xEC\x9D\xBC", "\xE6\x97\xA5"};

template <std::size_t N>
bool isOneOf(std::string_view word, const std::array<std::string_view, N>& lowerWords) {
    return std::any_of(lowerWords.begin(), lowerWords.end(),
                       [word](std::string_view lower) { return equalsIgnoringAsciiCase(word, lower); });
}

bool isEnglishMonth(std::string_view word) { return isOneOf(word, englishMonths); }


bool isDay(std::string_view word) { return isNumberIn(word, 2, 1, 31); }

bool isMonthNumber(std::string_view word) { return isNumberIn(word, 2, 1, 12); }

bool isYear(std::string_view word) { return word.size() == 4 && isDigits(word); }

// Recent files show the time, older ones the year.
bool isTimeOrYear(std::string_view word) { return isYear(word) || isClockTime(word); }

std::string_view withoutLast(std::string_view word, char c) {
    return word.ends_with(c) ? word.substr(0, word.size() - 1) : word;
}

bool isUnitNumber(std::string_view word, const std::array<std::string_view, 2>& units, std::size_t maxDigits, int low,
                  int high) {
    return std::any_of(units.begin(), units.end(), [&](std::string_view unit) {
        return word.ends_with(unit) && isNumberIn(word.substr(0, word.size() - unit.size()), maxDigits, low, high);
    });
}

}  // namespace

bool isAnyMonth(std::string_view word) { return isOneOf(word, englishMonths) || isOneOf(word, germanMonths); }

bool isClockTime(std::string_view word) {
    const std::size_t colon = word.find(':');
    return (colon == 1 || colon == 2) && word.size() == colon + 3 && isNumberIn(word.substr(0, colon), 2, 0, 23) &&
           isNumberIn(word.substr(colon + 1), 2, 0, 59);
}

// "09-26" has none, "2005-04-08" and "24-04-2003" have one.
bool hasYear(std::string_view numericDate) {
    const std::size_t first = numericDate.find_first_of("-/.");
    return numericDate.find(numericDate[first], first + 1) != std::string_view::npos;
}

bool isNumericDate(std::string_view word) {
    const std::size_t first = word.find_first_of("-/.");
    if (first == std::string_view::npos) return false;
    const char separator = word[first];
    const std::size_t second = word.find(separator, first + 1);
    const std::string_view a = word.substr(0, first);
    if (second == std::string_view::npos) {
        // Month and day alone; "1.5" is more likely a number than a date.
        const std::string_view b = word.substr(first + 1);
        return separator != '.' && isDay(a) && isDay(b) && (isMonthNumber(a) || isMonthNumber(b));
    }
    const std::string_view b = word.substr(first + 1, second - first - 1);
    const std::string_view c = word.substr(second + 1);
    if (a.size() == 4) return isDigits(a) && isMonthNumber(b) && isDay(c);
    // Day and month come in either order.
    return isDay(a) && isDay(b) && (isMonthNumber(a) || isMonthNumber(b)) && (c.size() == 2 || c.size() == 4) &&
           isDigits(c);
}

std::size_t dateWordsAt(const std::vector<std::string_view>& words, std::size_t at) {
    const auto word = [&](std::size_t k) { return at + k < words.size() ? words[at + k] : std::string_view(); };
    const std::string_view first = word(0);
    // Every date starts with a month name or a digit, and no first word is long: most words
    // of a line leave here.
    if (first.empty() || first.size() > 10) return 0;
    if (first[0] < '0' || first[0] > '9') {
        if (!isEnglishMonth(first)) return 0;
        if (isDay(word(1)) && isTimeOrYear(word(2))) return 3;
        if (word(1).ends_with(',') && isDay(withoutLast(word(1), ',')) && isYear(word(2)) && isClockTime(word(3)))
            return 4;
        return 0;
    }
    if (isDay(withoutLast(first, '.'))) {
        if (isAnyMonth(withoutLast(word(1), '.')) && isTimeOrYear(word(2))) return 3;
        // The month as a number, then the day: "3 29 03:26".
        return isMonthNumber(first) && isDay(word(1)) && isTimeOrYear(word(2)) ? 3 : 0;
    }
    // A month and day alone may be followed by the year ("09-26 2000"), any other by a time.
    if (isNumericDate(first)) return isClockTime(word(1)) || (isYear(word(1)) && !hasYear(first)) ? 2 : 0;
    if (static_cast<unsigned char>(first.back()) < 0x80) return 0;
    if (isUnitNumber(first, yearUnits, 4, 0, 9999) && isUnitNumber(word(1), monthUnits, 2, 1, 12) &&
        isUnitNumber(word(2), dayUnits, 2, 1, 31))
        return 3;
    if (isUnitNumber(first, monthUnits, 2, 1, 12) && (isDay(word(1)) || isUnitNumber(word(1), dayUnits, 2, 1, 31)) &&
        isTimeOrYear(word(2)))
        return 3;
    return 0;
}
