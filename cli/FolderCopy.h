#pragma once
// getdir and putdir: a folder tree copied by walking both sides in step, entering each folder
// by its bare name and leaving it with "..". Every name is checked before anything is written.
#include "cli/Session.h"

#include <string>

namespace tolvex::cli {

// Copies the remote folder path ("A/B": B in A) into the current local folder.
void getFolder(Session& session, const std::string& path);
// Copies the local folder path ("/x/B": B in /x) into the current remote folder.
void putFolder(Session& session, const std::string& path);

}  // namespace tolvex::cli
