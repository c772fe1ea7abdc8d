#pragma once
// mirror: makes one side's folder tree what the other's is, copying only what is missing or
// differs (by size, or by time where both sides know it), and with --delete removing what the
// source lacks, never after a listing of the source that had a line it could not read.
#include "cli/Session.h"

#include <string>
#include <vector>

namespace tolvex::cli {

// args: [-R] [--delete] [--dry-run] [-j N] REMOTE [LOCAL]; parallel the connections without -j.
// Throws UsageError, CommandError when anything failed or was refused.
void mirror(Session& session, std::vector<std::string> args, int parallel);

}  // namespace tolvex::cli
