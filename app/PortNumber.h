#pragma once
// A port as typed or stored in the site list, turned into a number only when connecting.
#include <cstdint>
#include <string_view>

// The port in text: the conversion error for a text that is no whole number, and an
// EConvertError naming the range for a number no port has (one that would wrap to another).
std::int32_t portNumber(std::string_view text);
