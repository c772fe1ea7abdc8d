#pragma once
#include <cstddef>
#include <random>
#include <string>

namespace tolvex::test {

// Reproducible bytes of every value, for transfers that must arrive byte-identical.
inline std::string randomBytes(std::size_t size, unsigned seed)
{
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(generator() & 0xff);
    return bytes;
}

}  // namespace tolvex::test
