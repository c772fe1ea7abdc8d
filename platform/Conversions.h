#pragma once
// The run time's text-to-number conversion, whose error names the text.
#include <cstdint>
#include <string_view>

// A decimal whole number with an optional sign, blanks allowed around it; raises
// EConvertError ("'%s' is not a valid integer value") for anything else or out of range.
std::int32_t StrToInt(std::string_view text);
