#include "platform/UserFiles.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <string>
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

}  // namespace platform
