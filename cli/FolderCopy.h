#pragma once
// getdir and putdir: a folder tree copied folder by folder, each entered by its whole path from
// where the copy began. Every name is checked before anything is written; symbolic links are
// never followed on either side.
#include "cli/Session.h"

#include <string>

namespace tolvex::cli {

// Copies the remote folder path ("A/B": B in A) into the current local folder.
void getFolder(Session& session, const std::string& path);
// Copies the local folder path ("/x/B": B in /x) into the current remote folder.
void putFolder(Session& session, const std::string& path);

}  // namespace tolvex::cli
