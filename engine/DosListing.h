#pragma once

#include "engine/ListingWords.h"

#include <optional>
#include <string_view>

// A line as Windows servers send it by default ("01-16-02  11:14AM       <DIR>          epsgroup",
// "04-27-10  05:12AM                   35 file.txt"), else nothing. A folder gets the attribute
// "d" and the size "0", a file "-" and its size as listed.
std::optional<ListingEntry> parseDosLine(std::string_view line);
