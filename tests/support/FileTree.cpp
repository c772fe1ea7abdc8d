/*
 * Walks a folder recursively and builds a sorted map from relative path to a one-line description.
 * Two trees can then be compared with a plain map comparison.
 */
#include "tests/support/FileTree.h"

#include <fstream>
#include <functional>
#include <iterator>
#include <sys/stat.h>

namespace tolvex::test {

std::map<std::string, std::string> fileTree(const std::filesystem::path& root, bool withTimes)
{
    std::map<std::string, std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string relative = std::filesystem::relative(entry.path(), root).string();
        if (entry.is_directory()) {
            // The slash keeps a folder "a" distinct from a file "a", and empty folders show up
            // too.
            entries[relative + "/"] = "folder";
            continue;
        }
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        std::string& shown = entries[relative];
        // std::hash promises equal results only within one run of a program, so don't store these
        // digests.
        shown = std::to_string(bytes.size()) + " bytes, digest " + std::to_string(std::hash<std::string>{}(bytes));
        struct stat st {};
        if (withTimes && ::stat(entry.path().c_str(), &st) == 0)
            shown += ", modified " + std::to_string(st.st_mtime);
    }
    return entries;
}

}  // namespace tolvex::test
