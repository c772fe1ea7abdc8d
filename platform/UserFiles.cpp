/*
 * Finds the user's folders, and reads and replaces files through POSIX calls, giving either the
 * whole result or a failure with its reason. replaceFile goes through writeAside, rename and
 * flushFolder in that order; readRegularFile opens with openRegularFile and then reads up to a
 * bound. The helpers report by return value and errno, so errno is saved where a close or unlink
 * comes between a failure and its report. A caller that reads, edits and replaces a file can hold
 * a FileTurn around all three.
 */
#include "platform/UserFiles.h"

#include "platform/Exceptions.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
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
        // write may take fewer bytes than given; what it took is cut off the front and the rest is
        // tried again.
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        // A write of nothing sets no errno, so the caller would report a stale one.
        if (n == 0)
            errno = ENOSPC;
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool flushFolder(const std::filesystem::path& folder)
{
    // A rename is a change to the folder, so flushing the file alone would not keep the new name
    // through a crash.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool flushed = ::fsync(fd) == 0;
    const int error = errno;
    ::close(fd);
    errno = error;
    return flushed;
}

std::string kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a regular file";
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
        // A part that exists is fine here, even a plain file; the check at the end tells whether
        // the whole is a folder. For /a/b the calls are for /, /a and /a/b.
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    std::error_code ignored;
    return std::filesystem::is_directory(folder, ignored);
}

std::optional<std::filesystem::path> writeAside(const std::filesystem::path& folder, std::string_view stem,
                                                std::string_view bytes, mode_t mode, bool flush)
{
    // The same folder as the target, as rename works only within one file system.
    std::string temp = (folder / ".").string();
    temp.append(stem).append(".XXXXXX");
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return std::nullopt;
    // fchmod sets the mode whatever the umask is. The flush precedes the caller's rename, so a
    // crash cannot leave the name on contents that had not reached the disk.
    const bool written = ::fchmod(fd, mode) == 0 && writeAll(fd, bytes) && (!flush || ::fsync(fd) == 0);
    int error = errno;
    // close can report a late write error. Its errno counts only when all before it went well,
    // else the first failure is the one to tell.
    if (::close(fd) != 0 && written)
        error = errno;
    else if (written)
        return temp;
    ::unlink(temp.c_str());
    errno = error;
    return std::nullopt;
}

void replaceFile(const std::filesystem::path& file, std::string_view bytes, mode_t mode)
{
    const std::filesystem::path folder = file.parent_path().empty() ? "." : file.parent_path();
    const std::optional<std::filesystem::path> temp = writeAside(folder, file.filename().string(), bytes, mode, true);
    if (!temp)
        throw EWriteError(file.string(), std::strerror(errno));
    if (::rename(temp->c_str(), file.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp->c_str());
        throw EWriteError(file.string(), std::strerror(error));
    }
    if (!flushFolder(folder))
        throw EWriteError(file.string(), std::strerror(errno));
}

int openRegularFile(const std::filesystem::path& file, bool followLinks, struct stat& status)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (followLinks ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return -1;
        throw EFOpenError(file.string(), errno == ELOOP ? "a symbolic link" : std::strerror(errno));
    }
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        const std::string reason = kindOf(status.st_mode);
        ::close(fd);
        throw EFOpenError(file.string(), reason);
    }
    return fd;
}

std::optional<std::string> readRegularFile(const std::filesystem::path& file, std::size_t limit, bool followLinks)
{
    struct stat status {};
    const int fd = openRegularFile(file, followLinks, status);
    if (fd < 0)
        return std::nullopt;
    // Read one byte past the bound: a file that grows while it is read is caught too.
    std::string bytes(std::min<std::size_t>(static_cast<std::size_t>(status.st_size), limit) + 1, '\0');
    std::size_t have = 0;
    for (;;) {
        // A file of 100 bytes starts with a buffer of 101, so the next read meets the end without
        // growth. One that reports 0 bytes but has more starts with 1 and doubles, up to limit +
        // 1; a buffer filled to that size ends the loop and is refused below.
        if (have == bytes.size() && bytes.size() <= limit)
            bytes.resize(std::min(bytes.size() * 2, limit + 1));
        if (have == bytes.size())
            break;
        const ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            throw EFOpenError(file.string(), std::strerror(error));
        }
        if (n == 0)
            break;
        have += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (have > limit)
        throw EFOpenError(file.string(), "larger than " + std::to_string(limit) + " bytes");
    bytes.resize(have);
    return bytes;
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
    // Closing gives up the lock. The file stays, since removing it could leave two programs
    // locking different files of the same name.
    if (fd_ >= 0)
        ::close(fd_);
}

}  // namespace platform
