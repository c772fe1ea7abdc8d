/*
 * Keeps bookmarks in one text file that is read and checked whole each time. Adding and deleting
 * read the entries, change the list in memory and write the file anew, so one bad line stops both,
 * and comments or blank lines are not carried over.
 */
#include "cli/Bookmarks.h"

#include "cli/Address.h"
#include "cli/ConfigFiles.h"
#include "cli/Errors.h"
#include "cli/ExitCode.h"
#include "cli/OneLine.h"

#include <algorithm>

namespace tolvex::cli {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxBytes = 256 * 1024;

fs::path bookmarksFile()
{
    const std::optional<fs::path> folder = configFolder();
    if (!folder)
        throw CommandError("no folder for bookmarks: neither XDG_CONFIG_HOME nor HOME is set");
    return *folder / "bookmarks";
}

bool validName(const std::string& name)
{
    // A blank is not in the set, which lets the first blank on a line end the name.
    return !name.empty() && !name.starts_with('-') &&
           name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-") == std::string::npos;
}

void save(const std::vector<Bookmark>& bookmarks)
{
    std::string text;
    for (const Bookmark& bookmark : bookmarks)
        text.append(bookmark.name).append(" ").append(bookmark.address).append("\n");
    writeConfigFile(bookmarksFile(), text);
}

}  // namespace

void requireBookmarkName(const std::string& name)
{
    if (!validName(name))
        throw UsageError("a bookmark name is letters, digits, '.', '_' and '-', not '" + displayText(name) + "'");
}

std::vector<Bookmark> readBookmarks()
{
    const fs::path file = bookmarksFile();
    const std::optional<std::vector<std::string>> lines = readConfigLines(file, kMaxBytes);
    std::vector<Bookmark> bookmarks;
    for (std::size_t i = 0; lines && i < lines->size(); ++i) {
        const std::string& line = (*lines)[i];
        if (line.find_first_not_of(" \t") == std::string::npos || line.starts_with('#'))
            continue;
        // Only the first blank splits the line, so "x y z" gives the name x and the address "y z".
        const std::size_t blank = line.find(' ');
        const std::string name = line.substr(0, blank);
        const std::string address = blank == std::string::npos ? "" : line.substr(blank + 1);
        if (!validName(name) || address.empty())
            throw ConfigError(atLine(file, i + 1, "a bookmark is 'NAME ftp://[USER@]HOST[:PORT][/PATH]'"));
        try {
            // The parsed value is dropped; the call is here to refuse a bad address, and atLine
            // then adds the line, counted from 1.
            parseAddress(address, "bookmark " + name);
        } catch (const UsageError& e) {
            throw ConfigError(atLine(file, i + 1, e.what()));
        }
        bookmarks.push_back({name, address});
    }
    return bookmarks;
}

void addBookmark(const Bookmark& bookmark)
{
    requireBookmarkName(bookmark.name);
    // Both checks come before the save, since a bad entry in the file would make each later
    // readBookmarks throw.
    parseAddress(bookmark.address, "bookmark");
    std::vector<Bookmark> bookmarks = readBookmarks();
    std::erase_if(bookmarks, [&](const Bookmark& old) { return old.name == bookmark.name; });
    bookmarks.push_back(bookmark);
    save(bookmarks);
}

void deleteBookmark(const std::string& name)
{
    std::vector<Bookmark> bookmarks = readBookmarks();
    if (std::erase_if(bookmarks, [&](const Bookmark& old) { return old.name == name; }) == 0)
        throw CommandError("no bookmark '" + displayText(name) + "'");
    save(bookmarks);
}

std::optional<std::string> bookmarkAddress(const std::string& name)
{
    // Text that cannot be a name, such as a host with '@' or ':', returns here without the file
    // being read, so a broken file does not stop it.
    if (!validName(name))
        return std::nullopt;
    for (const Bookmark& bookmark : readBookmarks())
        if (bookmark.name == name)
            return bookmark.address;
    return std::nullopt;
}

}  // namespace tolvex::cli
