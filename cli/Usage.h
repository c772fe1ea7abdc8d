#pragma once
#include <string>

namespace tolvex::cli {

std::string usageText();
// The commands part of usageText(), for the "help" command.
std::string commandsText();
std::string versionText();
// Follows every usage error.
constexpr const char* kHelpHint = "try 'tolvex-cli --help'";

}  // namespace tolvex::cli
