#pragma once
// getdir and putdir: a folder tree copied folder by folder, each entered by its whole path from
// where the copy began. Every name is checked before anything is written; symbolic links are
// never followed on either side.
#include "cli/Session.h"

#include <string>

namespace tolvex::cli {

// Copies the remote folder path ("A/B": B in A) into the current local folder.
// With parallel above 1, the files move over that many connections at once and keep their times.
void getFolder(Session& session, const std::string& path, int parallel = 1);
// Copies the local folder path ("/x/B": B in /x) into the current remote folder.
void putFolder(Session& session, const std::string& path, int parallel = 1);

}  // namespace tolvex::cli
