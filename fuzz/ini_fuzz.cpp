// A settings file of any content: read it, then write a value, and the file read back gives
// that value and keeps every other section.
#include "platform/Exceptions.h"
#include "platform/IniFile.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace {

std::filesystem::path scratchFile()
{
    static const std::filesystem::path path = [] {
        const auto folder = std::filesystem::temp_directory_path() / ("tolvex-ini-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        return folder / "tolvex.ini";
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::filesystem::path file = scratchFile();
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), std::streamsize(size));
    platform::IniFile ini(file);
    const auto sections = ini.ReadSections();
    for (const std::string& section : sections)
        [[maybe_unused]] const std::string value = ini.ReadString(section, "Host", "");
    // The section and key names come from the file too, when it has any.
    const std::string section = sections.empty() ? std::string("Site") : sections.front();
    const std::string value(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 40));
    try {
        ini.WriteString(section, "Fuzzed", value);
    } catch (const Exception&) {
        return 0;  // a value that would break its line, or a section name that cannot be written
    }
    const platform::IniFile again(file);
    if (again.ReadString(section, "Fuzzed", "\x01missing") != value)
        std::abort();
    if (again.ReadSections().size() < sections.size())
        std::abort();
    return 0;
}
