#pragma once
#include <string>

namespace tolvex::cli {

std::string usageText();
std::string versionText();
// Follows every usage error.
constexpr const char* kHelpHint = "try 'tolvex-cli --help'";

}  // namespace tolvex::cli
