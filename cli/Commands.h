#pragma once
// The commands of tolvex-cli: their names, arguments and what each does.
#include "cli/Session.h"
#include "cli/Words.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tolvex::cli {

struct CommandContext {
    Session& session;
    std::uint16_t defaultPort;  // of "open HOST" without a port
    std::optional<std::string> defaultUser;  // of "open HOST" without a user: --user, else the login rules
    std::optional<std::string> nextUser;     // "user NAME" given while not connected
    std::optional<std::string> previousRemote, previousLocal;  // of "cd -" and "lcd -"
    std::map<std::string, Words> aliases;                      // of the user's settings file
    int parallel = 1;  // connections of a folder copy without -j (--parallel)
    bool quit = false;
};

// Throws UsageError for an unknown command or a wrong number of arguments.
void checkCommand(const Words& command);

// Runs a checked command; failures are exceptions (NoConnection, UsageError or any other).
void runCommand(CommandContext& context, const Words& command);

// Whether the command is one that leaves the prompt.
bool isQuit(const Words& command);
// Whether the command works on the server of the session, rather than connecting or
// disconnecting itself, or working here.
bool needsConnection(const Words& command);
// Whether the remote folder, and so its listing, is as it was after the command ran.
bool keepsRemoteListing(const Words& command);

// What the word after before (a command's first words) names, for completing it.
enum class WordKind { None, Command, Remote, Local };
WordKind nextWordKind(const Words& before);
// Every command name and alias.
std::vector<std::string> commandNames();

// The list of commands for --help and "help"; one command's lines for "help COMMAND".
std::string commandsHelp();

}  // namespace tolvex::cli
