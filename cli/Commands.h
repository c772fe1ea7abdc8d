#pragma once
// The commands of tolvex-cli: their names, arguments and what each does.
#include "cli/Session.h"
#include "cli/Words.h"

#include <cstdint>

namespace tolvex::cli {

struct CommandContext {
    Session& session;
    std::uint16_t defaultPort;  // of "open HOST" without PORT
    bool quit = false;
};

// Throws UsageError for an unknown command or a wrong number of arguments.
void checkCommand(const Words& command);

// Runs a checked command; failures are exceptions (NoConnection, UsageError or any other).
void runCommand(CommandContext& context, const Words& command);

}  // namespace tolvex::cli
