#pragma once
// ls and dir: the remote folder, folders, files and patterns matched against the listing.
#include "cli/Session.h"

#include <string>
#include <string_view>
#include <vector>

namespace tolvex::cli {

// One line on stdout: raw bytes to a pipe or file as the server sent them; on a terminal the
// control bytes shown escaped, so that a name cannot drive the terminal.
void printLine(std::string_view line);
// printLine() for a line of the server's, decoded with the session's character set; automatic
// decodes only for a terminal, so that a pipe still gets the server's bytes.
void printServerLine(const Session& session, std::string_view line);

// ls (parse false: the lines as the server sent them) or dir (parsed) of each argument: options
// -l and -a, which the listing gives anyway, then folders, files or patterns (* ? [...] in the
// last part, matched here against the names of the listing).
void listCommand(Session& session, const std::vector<std::string>& args, bool parse);

}  // namespace tolvex::cli
