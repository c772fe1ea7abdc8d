#pragma once
// Many files moved over several connections at once by the engine's job, with what failed told
// on stderr.
#include "cli/Session.h"
#include "engine/FtpJob.h"

#include <string>
#include <vector>

namespace tolvex::cli {

// Takes leading "-j N" / "--parallel N" off args; parallel keeps its value without one. Throws
// UsageError.
void takeParallel(std::vector<std::string>& args, int& parallel);

// Runs items over connections made like the session's; throws CommandError naming how many
// failed when any did, after each was told.
void runParallel(Session& session, const std::string& command, std::vector<TJobItem> items, int connections);

}  // namespace tolvex::cli
