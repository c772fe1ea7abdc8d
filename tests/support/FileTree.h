#pragma once
// What a folder tree holds, for comparing two of them: every file with its size and a digest of
// its bytes (and its modification time when asked), every folder, by relative path.
#include <filesystem>
#include <map>
#include <string>

namespace tolvex::test {

std::map<std::string, std::string> fileTree(const std::filesystem::path& root, bool withTimes = false);

}  // namespace tolvex::test
