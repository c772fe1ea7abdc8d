#pragma once
// The engine's failure texts with what a user needs in front of them; the engine's own text
// stays in parentheses for whoever searches for it.
#include "cli/Options.h"

#include <string>

namespace tolvex::cli {

// "example.invalid: host not found"; through a proxy, the proxy is named.
std::string openFailureText(const std::string& engineText, const Endpoint& server, bool throughProxy);

// "fifty.bin: No space left on device (Unable to write to fifty.bin)"; error is errno as it was
// when the failure was caught, used only when it is one that a file operation sets.
std::string fileFailureText(const std::string& engineText, const std::string& localFile, int error);

// A command's failure on the connection: a time-out or a closed connection explained, anything
// else as it is.
std::string peerFailureText(const std::string& engineText);

}  // namespace tolvex::cli
