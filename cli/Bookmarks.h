#pragma once
// Bookmarks: names of the user's own for server addresses, one "NAME ftp://[USER@]HOST[:PORT][/PATH]"
// a line in $XDG_CONFIG_HOME/tolvex/bookmarks (else ~/.config/tolvex/bookmarks), mode 0600. No
// password is ever kept there: an address cannot hold one.
#include <optional>
#include <string>
#include <vector>

namespace tolvex::cli {

struct Bookmark {
    std::string name;
    std::string address;
};

// Throws ConfigError naming the line of a bad entry.
std::vector<Bookmark> readBookmarks();
// Adds or replaces one; the file is written whole, atomically.
void addBookmark(const Bookmark& bookmark);
// Throws CommandError when there is none of that name.
void deleteBookmark(const std::string& name);
// The address of the bookmark name, when there is one.
std::optional<std::string> bookmarkAddress(const std::string& name);

// Letters, digits, '.', '_' and '-', not starting with '-'; throws UsageError otherwise.
void requireBookmarkName(const std::string& name);

}  // namespace tolvex::cli
