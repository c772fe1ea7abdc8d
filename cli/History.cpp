#include "cli/History.h"

#include "cli/Words.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cctype>
#include <string_view>

namespace tolvex::cli {

namespace fs = std::filesystem;

namespace {

// Far more than the thousand lines kept: anything bigger is no history of ours.
constexpr off_t kMaxHistoryBytes = 16 << 20;

bool equalsIgnoringCase(const std::string& text, std::string_view word)
{
    if (text.size() != word.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != word[i])
            return false;
    return true;
}

// "SCHEME://USER:PASSWORD@" anywhere in the line.
bool passwordInAddress(std::string_view line)
{
    for (std::size_t at = line.find("://"); at != std::string_view::npos; at = line.find("://", at + 1)) {
        const std::string_view rest = line.substr(at + 3);
        const std::string_view authority = rest.substr(0, rest.find_first_of("/ \t"));
        const std::size_t sign = authority.rfind('@');
        if (sign != std::string_view::npos && authority.substr(0, sign).find(':') != std::string_view::npos)
            return true;
    }
    return false;
}

// What quote sends is its words joined: "PASS x", PASS\ x and PASS x alike start with PASS.
bool sendsPassword(const Words& quote)
{
    std::string sent;
    for (std::size_t i = 1; i < quote.size(); ++i)
        sent.append(i > 1 ? " " : "").append(quote[i]);
    const std::size_t start = sent.find_first_not_of(" \t");
    if (start == std::string::npos)
        return false;
    const std::size_t end = sent.find_first_of(" \t", start);
    return equalsIgnoringCase(sent.substr(start, end == std::string::npos ? std::string::npos : end - start), "pass");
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
    if (passwordInAddress(line))
        return false;
    try {
        for (const Words& command : splitCommands(line))
            if (command.size() > 1 && equalsIgnoringCase(command[0], "quote") && sendsPassword(command))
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
    // Non-blocking: opening a FIFO to write would wait for a reader for ever.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0)
        return false;
    struct stat status {};
    const bool usable = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size <= kMaxHistoryBytes &&
                        ::fchmod(fd, 0600) == 0;
    ::close(fd);
    return usable;
}

}  // namespace tolvex::cli
