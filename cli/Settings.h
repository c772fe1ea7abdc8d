#pragma once
// The user's own settings file, $XDG_CONFIG_HOME/tolvex/cli.conf (else ~/.config/tolvex/cli.conf):
//   # a comment
//   mode = active            (or passive, the default)
//   timeout = 30000          (milliseconds, as -t)
//   parallel = 4             (connections of a folder copy, mget, mput or mirror, as -j)
//   charset = koi8-r         (of the server's names, as --charset)
//   alias ll = ls -la        (a name of the user's own for a command and its first words)
// The command line wins over it.
#include "cli/Words.h"
#include "platform/Charset.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tolvex::cli {

struct Settings {
    std::optional<bool> passive;
    std::optional<std::int32_t> timeoutMs;
    std::optional<int> parallel;
    std::optional<platform::Charset> charset;
    std::map<std::string, Words> aliases;
};

// The settings in the lines of file; throws ConfigError naming the line of a bad entry.
Settings parseSettings(const std::vector<std::string>& lines, const std::filesystem::path& file);
// The user's settings file read, or none; throws ConfigError.
Settings readSettings();

// The command with an alias in its first word replaced by what it stands for.
Words expandAlias(const std::map<std::string, Words>& aliases, const Words& command);

}  // namespace tolvex::cli
