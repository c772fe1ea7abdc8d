/*
 * Finds the configuration folder, reads a bounded text file into lines, and replaces a file as a
 * whole. Reading examines the opened descriptor rather than the path; writing fills a temporary
 * file and renames it only once its content is synced. A missing file is a normal answer when
 * reading, while other failures there become a ConfigError that begins with the path.
 */
#include "cli/ConfigFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tolvex::cli {

namespace fs = std::filesystem;

namespace {

std::string failure(const fs::path& file, const std::string& what) { return file.string() + ": " + what; }

// Owns one descriptor and closes it on every way out, exceptions included. It cannot be copied,
// since two owners would close the same number twice; a negative value stands for a failed open
// and is left alone.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

std::optional<fs::path> configFolder()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // A relative or empty value is passed over, and HOME decides instead.
    if (config && *config == '/')
        return fs::path(config) / "tolvex";
    const char* home = std::getenv("HOME");
    if (home && *home)
        return fs::path(home) / ".config" / "tolvex";
    return std::nullopt;
}

std::optional<std::vector<std::string>> readConfigLines(const fs::path& file, std::size_t maxBytes)
{
    // Non-blocking: a FIFO must not hang the start; it is refused below.
    const Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    // Only ENOENT means that there is no file. A file that is there but cannot be opened must
    // throw, or it would pass for one never written.
    if (fd.get() < 0 && errno == ENOENT)
        return std::nullopt;
    if (fd.get() < 0)
        throw ConfigError(failure(file, std::strerror(errno)));
    struct stat status {};
    // Asked of the descriptor, so the file checked is the one read even if the path is replaced
    // meanwhile.
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode))
        throw ConfigError(failure(file, "not a regular file"));
    if (static_cast<std::size_t>(status.st_size) > maxBytes)
        throw ConfigError(failure(file, "larger than " + std::to_string(maxBytes) + " bytes"));
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw ConfigError(failure(file, std::strerror(errno)));
        if (n == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
        // Checked again because the file can grow after fstat; text passes the limit by at most
        // one buffer before this throws.
        if (text.size() > maxBytes)
            throw ConfigError(failure(file, "larger than " + std::to_string(maxBytes) + " bytes"));
    }
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        // find gives npos, the largest value, when no newline is left, so min picks the end of the
        // text. "a\nb" gives two lines, "a\n" one, and an empty file none.
        const std::size_t end = std::min(text.find('\n', at), text.size());
        std::string line = text.substr(at, end - at);
        if (line.ends_with('\r'))
            line.pop_back();
        lines.push_back(std::move(line));
        at = end + 1;
    }
    return lines;
}

void writeConfigFile(const fs::path& file, const std::string& text)
{
    const fs::path folder = file.parent_path();
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
        fs::create_directories(folder.parent_path(), error);
        // EEXIST is accepted in case the folder appeared since the check. An error in making the
        // parents is not looked at above, because mkdir then fails and reports it.
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            throw ConfigError(failure(folder, std::string("cannot make the folder: ") + std::strerror(errno)));
    }
    // Built by append: GCC 12 warns falsely (-Wrestrict) on "literal" + string.
    std::string hidden = ".";
    hidden.append(file.filename().string()).append(".XXXXXX");
    std::string temporary = (folder / hidden).string();
    // Placed in the same folder because rename cannot cross file systems. mkostemp writes the
    // chosen name into temporary, which unlink and rename use later.
    const Fd fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.get() < 0)
        throw ConfigError(failure(file, std::string("cannot write: ") + std::strerror(errno)));
    const auto fail = [&](const char* what) {
        // Taken before unlink, which can change errno.
        const std::string reason = std::strerror(errno);
        ::unlink(temporary.c_str());
        throw ConfigError(failure(file, std::string(what) + ": " + reason + "; the file is as it was"));
    };
    std::size_t done = 0;
    // write may take fewer bytes than asked, so it goes on from done.
    while (done < text.size()) {
        const ssize_t n = ::write(fd.get(), text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail("cannot write");
        done += static_cast<std::size_t>(n);
    }
    // Must precede the rename, or a crash could leave the final name on incomplete content.
    if (::fchmod(fd.get(), 0600) != 0 || ::fsync(fd.get()) != 0)
        fail("cannot write");
    if (::rename(temporary.c_str(), file.c_str()) != 0)
        fail("cannot replace");
    // Syncing the folder makes the rename itself last. Its failure is ignored, as the new file is
    // already in place.
    const Fd directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() >= 0)
        ::fsync(directory.get());
}

std::string atLine(const fs::path& file, std::size_t line, const std::string& what)
{
    return file.string() + ":" + std::to_string(line) + ": " + what;
}

}  // namespace tolvex::cli
