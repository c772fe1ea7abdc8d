#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

// How many words the date that starts at words[at] spans, 0 when no date starts there.
// Knows the English "Mar 15 2020", the day-first "19. Sep 13:24" and "2. Okt. 2003",
// "Oct 08, 2002 09:47", the month as a number ("3 29 03:26"), numeric dates followed by a time
// ("2005-04-08 11:22", "24-04-2003 17:12", "09-26 13:45") or, without a year, by one ("09-26 2000"),
// and the Korean, Japanese and Chinese "2005년 1월 6일", "1月 6日 13:24", "10月 23 2003".
std::size_t dateWordsAt(const std::vector<std::string_view>& words, std::size_t at);

// "Jan" to "Dec", and the German "Mär", "Mrz", "Mai", "Okt", "Dez", in any case.
bool isAnyMonth(std::string_view word);

// "4:42" or "13:02".
bool isClockTime(std::string_view word);

// "2005-04-08", "1999/10/12", "24-04-2003", "01-16-02", "09-26".
bool isNumericDate(std::string_view word);
// Whether a word that passed isNumericDate names a year.
bool hasYear(std::string_view numericDate);
