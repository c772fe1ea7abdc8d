#pragma once
// get, put, reget, reput, mget, mput and cat.
#include "cli/RemoteListing.h"
#include "cli/Session.h"

#include <optional>
#include <string>
#include <vector>

namespace tolvex::cli {

// The local name "-" is standard output.
void getFile(Session& session, const std::string& remote, const std::optional<std::string>& local);
void putFile(Session& session, const std::string& local, const std::optional<std::string>& remote);
// Appends to the local file from its size on; a missing local file is downloaded whole.
void regetFile(Session& session, const std::string& remote, const std::optional<std::string>& local);
// Sends the local file from the size the remote folder lists for it.
void reputFile(Session& session, const std::string& local, const std::optional<std::string>& remote);
// Every remote file matching a pattern (shell globs on the names of its folder) into the local folder.
void getMatching(Session& session, const std::vector<std::string>& patterns, int parallel = 1);
// Every local file matching a pattern (glob(3)) into the remote folder.
void putMatching(Session& session, const std::vector<std::string>& patterns, int parallel = 1);

// The size the listing gives; throws CommandError when it gives none.
std::int64_t listedSize(const RemoteEntry& entry);

}  // namespace tolvex::cli
