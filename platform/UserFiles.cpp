#include "platform/UserFiles.h"

#include <cerrno>
#include <fcntl.h>
#include <cstdlib>
#include <pwd.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

std::filesystem::path home()
{
    const char* value = std::getenv("HOME");
    if (value != nullptr && *value != '\0')
        return value;
    const passwd* entry = ::getpwuid(::getuid());
    return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "/";
}

// The base-directory rules ignore a relative or empty value.
std::filesystem::path base(const char* variable, const char* fallbackBelowHome)
{
    const char* value = std::getenv(variable);
    if (value != nullptr && *value == '/')
        return value;
    return home() / fallbackBelowHome;
}

bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

std::filesystem::path configFolder()
{
    return base("XDG_CONFIG_HOME", ".config") / "tolvex";
}

std::filesystem::path dataFolder()
{
    return base("XDG_DATA_HOME", ".local/share") / "tolvex";
}

bool makePrivateFolder(const std::filesystem::path& folder)
{
    std::filesystem::path partial;
    for (const auto& part : folder) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    std::error_code ignored;
    return std::filesystem::is_directory(folder, ignored);
}

std::optional<std::filesystem::path> writeAside(const std::filesystem::path& folder, std::string_view stem,
                                                std::string_view bytes, mode_t mode, bool flush)
{
    std::string temp = (folder / ".").string();
    temp.append(stem).append(".XXXXXX");
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return std::nullopt;
    const bool written = ::fchmod(fd, mode) == 0 && writeAll(fd, bytes) && (!flush || ::fsync(fd) == 0);
    if (::close(fd) != 0 || !written) {
        ::unlink(temp.c_str());
        return std::nullopt;
    }
    return temp;
}

bool replaceDurably(const std::filesystem::path& folder, const std::string& name, std::string_view bytes,
                    mode_t mode)
{
    const std::optional<std::filesystem::path> temp = writeAside(folder, name, bytes, mode, true);
    if (!temp)
        return false;
    if (::rename(temp->c_str(), (folder / name).c_str()) != 0) {
        ::unlink(temp->c_str());
        return false;
    }
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool flushed = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0)
        ::close(fd);
    return flushed;
}

FileTurn::FileTurn(const std::filesystem::path& lockFile)
    : fd_(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600))
{
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

FileTurn::~FileTurn()
{
    if (fd_ >= 0)
        ::close(fd_);
}

ReadOutcome readBounded(const std::filesystem::path& file, std::size_t limit, std::string& bytes)
{
    bytes.clear();
    // O_NONBLOCK: opening a FIFO put there must not hang the program.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return errno == ENOENT ? ReadOutcome::Missing : errno == ELOOP ? ReadOutcome::NotRegular : ReadOutcome::Failed;
    struct stat status {};
    ReadOutcome outcome = ReadOutcome::Read;
    if (::fstat(fd, &status) != 0)
        outcome = ReadOutcome::Failed;
    else if (!S_ISREG(status.st_mode))
        outcome = ReadOutcome::NotRegular;
    else if (static_cast<std::size_t>(status.st_size) > limit)
        outcome = ReadOutcome::TooLarge;
    char buffer[65536];
    while (outcome == ReadOutcome::Read) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            outcome = ReadOutcome::Failed;
        else if (n == 0)
            break;
        else if (bytes.size() + static_cast<std::size_t>(n) > limit)
            outcome = ReadOutcome::TooLarge;  // it grew while we read
        else
            bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (outcome != ReadOutcome::Read)
        bytes.clear();
    return outcome;
}

}  // namespace platform
