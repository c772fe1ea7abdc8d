#pragma once
// getdir and putdir: a folder tree copied by walking both sides in step, entering each folder
// by its bare name and leaving it with "..". Every name is checked before anything is written.
#include "cli/Session.h"

#include <string>

namespace tolvex::cli {

// Copies the remote folder name (in the current remote folder) into the current local folder.
void getFolder(Session& session, const std::string& name);
// Copies the local folder name (in the current local folder) into the current remote folder.
void putFolder(Session& session, const std::string& name);

}  // namespace tolvex::cli
