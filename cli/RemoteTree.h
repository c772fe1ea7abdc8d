#pragma once
// mkdir -p and rm -r: folders made or removed on the server path by path.
#include "cli/Session.h"

#include <string>

namespace tolvex::cli {

// Makes path and every folder above it that is missing.
void makeFolders(Session& session, const std::string& path);

// Removes path and everything below it. The whole tree is listed first; a listing line that could
// not be read, which might hide a file, stops it before anything is removed. Links are removed,
// never followed.
void removeTree(Session& session, const std::string& path);

}  // namespace tolvex::cli
