/*
 * Turns the words of the command line into an Options value that starts from the given defaults.
 * parseOptions looks each option up in kOptions, fetches a value where the table says it takes
 * one, and hands both to apply, which checks the value and stores it, so a later option overrides
 * an earlier one. The first word that is no option is HOST, and what follows it is kept unread as
 * the command. HOST is handled after the options because its scheme may override --tls, and its
 * missing port is filled from --port.
 */
#include "cli/Options.h"

#include "cli/ExitCode.h"

#include <charconv>
#include <string_view>
#include <utility>
#include <limits>

namespace tolvex::cli {

namespace {

enum class Key {
    Port, User, PasswordFile, Proxy, Timeout, Parallel, Active, Passive, Tls, TrustFingerprint, Charset, Commands, Verbose, Quiet, Help, Version
};

struct OptionSpec {
    char shortName;  // 0: long form only
    const char* longName;
    Key key;
    bool takesValue;
};

// Both lookups and the rule on values work from this table, so a new option needs a Key, a row
// here and a case in apply().
constexpr OptionSpec kOptions[] = {
    {'P', "port", Key::Port, true},
    {'u', "user", Key::User, true},
    {0, "password-file", Key::PasswordFile, true},
    {0, "proxy", Key::Proxy, true},
    {'t', "timeout", Key::Timeout, true},
    {'j', "parallel", Key::Parallel, true},
    {0, "active", Key::Active, false},
    {0, "passive", Key::Passive, false},
    {0, "tls", Key::Tls, true},
    {0, "trust-fingerprint", Key::TrustFingerprint, true},
    {0, "charset", Key::Charset, true},
    {'c', "commands", Key::Commands, true},
    {'v', "verbose", Key::Verbose, false},
    {'q', "quiet", Key::Quiet, false},
    {'h', "help", Key::Help, false},
    {0, "version", Key::Version, false},
};

// Only the full name matches: "verb" does not find "verbose".
const OptionSpec* findLong(std::string_view name)
{
    for (const OptionSpec& entry : kOptions)
        if (name == entry.longName)
            return &entry;
    return nullptr;
}

const OptionSpec* findShort(char name)
{
    for (const OptionSpec& entry : kOptions)
        if (entry.shortName != 0 && entry.shortName == name)
            return &entry;
    return nullptr;
}

std::string displayName(const OptionSpec& entry)
{
    return std::string("--") + entry.longName;
}

TlsChoice parseTlsChoice(const std::string& value)
{
    constexpr std::pair<std::string_view, TlsChoice> choices[] = {
        {"off", TlsChoice::Off}, {"auto", TlsChoice::Auto}, {"require", TlsChoice::Require}, {"implicit", TlsChoice::Implicit}};
    for (const auto& [word, choice] : choices)
        if (value == word)
            return choice;
    throw UsageError("--tls needs off, auto, require or implicit, not '" + value + "'");
}

// The whole text must be the number: "12x" stops at the x and fails, as do an empty text, a
// leading space or "+", and a number too large for the type.
template <typename Number>
bool parseNumber(std::string_view text, Number& value)
{
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return !text.empty() && error == std::errc() && stop == end;
}

// value is empty for the options that take none. A value that fails its check throws, which ends
// the parse.
void apply(Options& options, const OptionSpec& entry, const std::string& value)
{
    switch (entry.key) {
    case Key::Port:
        options.port = parsePort(value, displayName(entry));
        break;
    case Key::User:
        if (value.empty())
            throw UsageError("--user needs a non-empty name");
        options.user = value;
        break;
    case Key::PasswordFile:
        options.passwordFile = value;
        break;
    case Key::Proxy:
        options.proxy = parseEndpoint(value, displayName(entry));
        break;
    case Key::Timeout:
        // The number is read straight into the 32-bit field, so 2147483648 fails as out of range
        // rather than wrapping to a negative wait.
        if (!parseNumber(value, options.timeoutMs) || options.timeoutMs < 0)
            throw UsageError("--timeout needs milliseconds from 0 to " +
                             std::to_string(std::numeric_limits<std::int32_t>::max()) + ", not '" + value + "'");
        break;
    case Key::Parallel:
        options.parallel = parseParallel(value);
        break;
    // Active and Passive set the same field, so the last one given wins.
    case Key::Active:
        options.active = true;
        break;
    case Key::Passive:
        options.active = false;
        break;
    case Key::Tls:
        options.tls = parseTlsChoice(value);
        break;
    case Key::TrustFingerprint:
        // Only the prefix is checked here; the rest is stored as given.
        if (!value.starts_with("SHA256:"))
            throw UsageError("--trust-fingerprint needs the SHA256:... fingerprint the refusal printed, not '" + value + "'");
        options.trustFingerprint = value;
        break;
    case Key::Charset:
        options.charset = parseCharset(value);
        break;
    case Key::Commands:
        options.commands = value;
        break;
    case Key::Verbose:
        options.verbose = true;
        break;
    case Key::Quiet:
        options.quiet = true;
        break;
    case Key::Help:
        options.help = true;
        break;
    case Key::Version:
        options.version = true;
        break;
    }
}

}  // namespace

int parseParallel(const std::string& text)
{
    int value = 0;
    // "0" and "17" are refused as "abc" is, with the same message.
    if (!parseNumber(text, value) || value < 1 || value > kMaxParallel)
        throw UsageError("--parallel wants a number of connections from 1 to " + std::to_string(kMaxParallel) +
                         ", not '" + text + "'");
    return value;
}

platform::Charset parseCharset(const std::string& text)
{
    if (const std::optional<platform::Charset> charset = platform::charsetNamed(text))
        return *charset;
    throw UsageError("--charset needs auto, utf-8, cp1251, koi8-r, cp866 or cp1250, not '" + text + "'");
}

std::uint16_t parsePort(const std::string& text, const std::string& what)
{
    return asUsage([&] { return ParsePortNumber(text, what); });
}

Endpoint parseEndpoint(const std::string& text, const std::string& what)
{
    return asUsage([&] { return ParseEndpoint(text, what); });
}

Options parseOptions(const std::vector<std::string>& args, Options defaults)
{
    Options options = std::move(defaults);
    std::size_t i = 0;
    // Moves the shared index onto the value, so that the main loop goes on with the word after it.
    // The next word is taken whatever it looks like: "--user -v" sets the user to "-v".
    const auto valueFor = [&](const OptionSpec& entry) -> std::string {
        if (i + 1 >= args.size())
            throw UsageError(displayName(entry) + " needs a value");
        return args[++i];
    };
    for (; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Ends the options by force, so the word after it is HOST even when it starts with "-".
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg.starts_with("--")) {
            const std::size_t equals = arg.find('=');
            // In "--port=2121" the "=" is at index 6, so the name is the 4 characters from index
            // 2. Only the first "=" splits; a value may hold more of them.
            const std::string name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
            const OptionSpec* entry = findLong(name);
            if (entry == nullptr)
                throw UsageError("unknown option '--" + name + "'");
            if (equals != std::string::npos && !entry->takesValue)
                throw UsageError(displayName(*entry) + " takes no value");
            apply(options, *entry, equals != std::string::npos ? arg.substr(equals + 1)
                                  : entry->takesValue          ? valueFor(*entry)
                                                              : std::string());
            continue;
        }
        // An empty word or a lone "-" is no option and stands as HOST; the empty one is refused
        // below.
        if (arg.size() < 2 || arg[0] != '-')
            break;
        // A cluster of short flags, the last of which may take a value: "-vq", "-P2121", "-vP 2121".
        for (std::size_t k = 1; k < arg.size(); ++k) {
            const OptionSpec* entry = findShort(arg[k]);
            if (entry == nullptr)
                throw UsageError(std::string("unknown option '-") + arg[k] + "'");
            if (!entry->takesValue) {
                apply(options, *entry, std::string());
                continue;
            }
            // Whatever follows the letter in the same word is its value, so in "-Pv" the v is not
            // a flag. With nothing left, the next word is used.
            apply(options, *entry, k + 1 < arg.size() ? arg.substr(k + 1) : valueFor(*entry));
            break;
        }
    }
    if (i < args.size()) {
        if (args[i].empty())
            throw UsageError("HOST must not be empty");
        options.server = parseHostAddress(args[i], "HOST");
        options.serverText = args[i];
        // These two schemes replace what --tls or the defaults chose; otherwise that choice
        // stands.
        if (options.server->scheme == FtpScheme::Ftps)
            options.tls = TlsChoice::Implicit;
        else if (options.server->scheme == FtpScheme::Ftpes)
            options.tls = TlsChoice::Require;
        if (!options.server->port)
            options.server->port = options.tls == TlsChoice::Implicit && options.port == 21 ? 990 : options.port;
        options.command.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
    }
    // commands may also come from the defaults, so this check looks at the final values.
    if (options.commands && !options.command.empty())
        throw UsageError("give the commands either with --commands or after HOST, not both");
    return options;
}

}  // namespace tolvex::cli
