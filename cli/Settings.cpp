/*
 * Reads cli.conf into Settings and expands aliases in commands. readSettings() locates the file
 * and parseSettings() takes it line by line, skipping blank lines and those starting with '#'. The
 * first bad line throws a ConfigError with its file and line number, so no partly read settings
 * come back. Without a folder or lines to read, the result is empty and callers keep their own
 * defaults.
 */
#include "cli/Settings.h"

#include "cli/Commands.h"
#include "cli/ConfigFiles.h"
#include "cli/OneLine.h"
#include "cli/Options.h"

#include <algorithm>
#include <charconv>

namespace tolvex::cli {

namespace {

constexpr std::size_t kMaxBytes = 64 * 1024;

// '\r' is cut too, so files with Windows line ends work. For "  a b " first is 2 and the last kept
// position is 4, giving a length of 3.
std::string trimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

bool isCommand(const std::string& name)
{
    const std::vector<std::string> names = commandNames();
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Explicit ASCII letters keep the answer independent of the locale. A name that passes has no
// control characters, so later messages can print it as it is.
bool plainName(const std::string& name)
{
    return !name.empty() && name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-") ==
                                std::string::npos;
}

// "NAME = TEXT" after "alias".
std::pair<std::string, Words> parseAlias(const std::string& text)
{
    // The first '=' divides the line, so the command after it may contain more of them.
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos)
        throw ConfigError("an alias is 'alias NAME = COMMAND ...'");
    const std::string name = trimmed(text.substr(0, equals));
    if (!plainName(name))
        throw ConfigError("an alias name is letters, digits, '_' and '-', not '" + displayText(name) + "'");
    // expandAlias() runs before the command is looked up, so such an alias would win over the
    // command.
    if (isCommand(name))
        throw ConfigError("the alias '" + name + "' would hide the command of that name");
    std::vector<Words> commands;
    try {
        commands = splitCommands(text.substr(equals + 1));
    } catch (const WordsError& e) {
        throw ConfigError(std::string("the alias '") + name + "': " + e.what());
    }
    // The size is tested first, so commands[0] exists when it is read. The first word must be a
    // real command, not another alias, which is why expandAlias() needs a single pass.
    if (commands.size() != 1 || !isCommand(commands[0][0]))
        throw ConfigError("the alias '" + name + "' must stand for one command of tolvex-cli");
    return {name, commands[0]};
}

}  // namespace

Settings parseSettings(const std::vector<std::string>& lines, const std::filesystem::path& file)
{
    Settings settings;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string line = trimmed(lines[i]);
        if (line.empty() || line.starts_with('#'))
            continue;
        try {
            if (line.starts_with("alias ") || line.starts_with("alias\t")) {
                // Six characters are dropped: "alias" and the space or tab after it. A name
                // defined twice keeps its last meaning.
                auto [name, words] = parseAlias(line.substr(6));
                settings.aliases.insert_or_assign(std::move(name), std::move(words));
                continue;
            }
            const std::size_t equals = line.find('=');
            if (equals == std::string::npos)
                throw ConfigError("a setting is 'KEY = VALUE'");
            const std::string key = trimmed(line.substr(0, equals));
            const std::string value = trimmed(line.substr(equals + 1));
            if (key == "mode") {
                if (value != "passive" && value != "active")
                    throw ConfigError("mode is passive or active, not '" + displayText(value) + "'");
                settings.passive = value == "passive";
            } else if (key == "timeout") {
                std::int32_t ms = 0;
                const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), ms);
                // from_chars stops at the first character it cannot use, so "30s" is caught by end
                // not reaching the end of the value. 2147483648 is caught by error, and "-1"
                // parses but fails the sign test.
                if (value.empty() || error != std::errc() || end != value.data() + value.size() || ms < 0)
                    throw ConfigError("timeout is milliseconds from 0 to 2147483647, not '" + displayText(value) + "'");
                settings.timeoutMs = ms;
            } else if (key == "parallel") {
                try {
                    settings.parallel = parseParallel(value);
                } catch (const UsageError&) {
                    // Thrown again as ConfigError so that the handler below adds the file and
                    // line.
                    throw ConfigError("parallel is a number of connections from 1 to " + std::to_string(kMaxParallel) +
                                      ", not '" + displayText(value) + "'");
                }
            } else if (key == "charset") {
                settings.charset = platform::charsetNamed(value);
                if (!settings.charset)
                    throw ConfigError("charset is auto, utf-8, cp1251, koi8-r, cp866 or cp1250, not '" + displayText(value) + "'");
            } else {
                throw ConfigError("unknown setting '" + displayText(key) + "' (mode, timeout, parallel, charset or alias)");
            }
        } catch (const ConfigError& e) {
            // Line numbers shown to people start at 1, while i starts at 0.
            throw ConfigError(atLine(file, i + 1, e.what()));
        }
    }
    return settings;
}

Settings readSettings()
{
    const std::optional<std::filesystem::path> folder = configFolder();
    if (!folder)
        return {};
    const std::filesystem::path file = *folder / "cli.conf";
    const std::optional<std::vector<std::string>> lines = readConfigLines(file, kMaxBytes);
    return lines ? parseSettings(*lines, file) : Settings{};
}

// Looks at the first word alone and keeps the arguments: with "ll" standing for "ls -l", "ll docs"
// becomes "ls -l docs". An empty command comes back unchanged, so begin() + 1 is reached only when
// there is a first word.
Words expandAlias(const std::map<std::string, Words>& aliases, const Words& command)
{
    const auto alias = command.empty() ? aliases.end() : aliases.find(command[0]);
    if (alias == aliases.end())
        return command;
    Words expanded = alias->second;
    expanded.insert(expanded.end(), command.begin() + 1, command.end());
    return expanded;
}

}  // namespace tolvex::cli
