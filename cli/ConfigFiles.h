#pragma once
// The user's own files of tolvex-cli in the configuration folder: read with bounds, written whole.
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tolvex::cli {

class ConfigError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// $XDG_CONFIG_HOME/tolvex, else ~/.config/tolvex; none without either.
std::optional<std::filesystem::path> configFolder();

// The lines of a regular file of at most maxBytes, without their ends; none when it is missing.
// Throws ConfigError naming the file for anything else (a FIFO, a device, too big, unreadable).
std::optional<std::vector<std::string>> readConfigLines(const std::filesystem::path& file, std::size_t maxBytes);

// Replaces file with text, mode 0600, all or nothing: a temporary file beside it, synced, renamed
// over it, and the folder synced. Makes the folder (0700) when it is missing. Throws ConfigError.
void writeConfigFile(const std::filesystem::path& file, const std::string& text);

// "file:line: what", for a bad entry.
std::string atLine(const std::filesystem::path& file, std::size_t line, const std::string& what);

}  // namespace tolvex::cli
