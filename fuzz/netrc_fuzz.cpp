// A ~/.netrc of any content: read without a crash. The first line names the host looked for.
#include "cli/Netrc.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t line = std::min(input.find('\n'), input.size());
    const std::string host(input.substr(0, line));
    const std::string_view text = input.substr(std::min(line + 1, input.size()));
    [[maybe_unused]] const auto entry = tolvex::cli::findNetrcEntry(text, host);
    return 0;
}
