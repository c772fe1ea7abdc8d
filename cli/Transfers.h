#pragma once
// get, put, reget and reput.
#include "cli/Session.h"

#include <optional>
#include <string>

namespace tolvex::cli {

void getFile(Session& session, const std::string& remote, const std::optional<std::string>& local);
void putFile(Session& session, const std::string& local, const std::optional<std::string>& remote);
// Appends to the local file from its size on; a missing local file is downloaded whole.
void regetFile(Session& session, const std::string& remote, const std::optional<std::string>& local);
// Sends the local file from the size the current remote folder lists for it.
void reputFile(Session& session, const std::string& local, const std::optional<std::string>& remote);

}  // namespace tolvex::cli
