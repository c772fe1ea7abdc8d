/*
 * Checks names before they become local files or parts of a server command. A check returns
 * quietly when the name passes and throws CommandError when it does not, so callers run it before
 * they act.
 */
#include "cli/LocalNames.h"

#include "cli/Errors.h"
#include "engine/SafeName.h"

#include <sys/stat.h>

namespace tolvex::cli {

std::string lastPathPart(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    // "pub/a.txt" gives "a.txt"; a path that ends in "/" gives an empty string.
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

void requireSafeLocalName(const std::string& name)
{
    if (!IsSafeLocalName(name))
        throw CommandError("\"" + name + "\" is not a safe local name");
}

void requireSafeListedName(const std::string& name, const std::string& where)
{
    try {
        requireSafeLocalName(name);
    } catch (const CommandError& e) {
        throw CommandError(std::string("the server's name ") + e.what() + where + "; nothing was copied");
    }
}

void requireOneLineName(const std::string& name)
{
    if (name.find_first_of("\r\n") != std::string::npos)
        throw CommandError("\"" + name + "\" holds a line break, which no FTP command can carry");
}

void requireNoLink(const std::string& path)
{
    // lstat looks at the link itself, where stat would follow it to its target. A path that does
    // not exist passes.
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode))
        throw CommandError(path + ": a symbolic link; nothing is written through it (remove it, or give another local name)");
}

}  // namespace tolvex::cli
