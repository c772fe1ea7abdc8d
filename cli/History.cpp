#include "cli/History.h"

#include "cli/Words.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>

namespace tolvex::cli {

namespace fs = std::filesystem;

namespace {

bool equalsIgnoringCase(const std::string& text, std::string_view word)
{
    if (text.size() != word.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != word[i])
            return false;
    return true;
}

}  // namespace

std::optional<fs::path> historyPath()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && *state == '/')
        return fs::path(state) / "tolvex" / "history";
    const char* home = std::getenv("HOME");
    if (home && *home)
        return fs::path(home) / ".local" / "state" / "tolvex" / "history";
    return std::nullopt;
}

bool keepsInHistory(const std::string& line)
{
    static const std::regex passwordInAddress("[A-Za-z]+://[^/@ ]*:[^/@ ]*@", std::regex::icase);
    if (std::regex_search(line, passwordInAddress))
        return false;
    try {
        for (const Words& command : splitCommands(line))
            if (command.size() > 1 && equalsIgnoringCase(command[0], "quote") && equalsIgnoringCase(command[1], "pass"))
                return false;
    } catch (const WordsError&) {
        // Kept as typed, to be mended: a broken quote carries no command to the server.
    }
    return line.find_first_not_of(" \t") != std::string::npos;
}

bool prepareHistoryFile(const fs::path& path)
{
    std::error_code error;
    const fs::path folder = path.parent_path();
    if (!fs::is_directory(folder, error)) {
        fs::create_directories(folder.parent_path(), error);
        if (::mkdir(folder.c_str(), 0700) != 0)
            return false;
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    const bool owned = ::fchmod(fd, 0600) == 0;
    ::close(fd);
    return owned;
}

}  // namespace tolvex::cli
