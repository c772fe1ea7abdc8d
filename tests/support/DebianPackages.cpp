/*
 * Finds the folder of downloaded .deb files from the environment and unpacks them with dpkg-deb
 * into a temporary folder. The unpacking runs inside a static's initializer, so one successful run
 * serves the whole process and later calls only return its path. If it throws, the static stays
 * unset and the next call tries again from the start.
 */
#include "tests/support/DebianPackages.h"

#include "tests/support/TempDir.h"

#include <sys/wait.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace tolvex::test {

std::filesystem::path debianPackageCache()
{
    // Only an absolute path counts: with TOLVEX_DEB_CACHE=debs or an empty value the search goes
    // on to the next variable.
    if (const char* explicitCache = std::getenv("TOLVEX_DEB_CACHE"); explicitCache != nullptr && *explicitCache == '/')
        return explicitCache;
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && *cache == '/')
        return std::filesystem::path(cache) / "tolvex" / "debs";
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr ? home : "/") / ".cache" / "tolvex" / "debs";
}

const std::filesystem::path& unpackedPackages()
{
    static const std::unique_ptr<TempDir> folder = [] {
        auto made = std::make_unique<TempDir>("tolvex-debs");
        const std::filesystem::path cache = debianPackageCache();
        int unpacked = 0;
        std::error_code error;
        // With the error code a missing cache folder yields an empty range instead of an
        // exception, so it ends in the message about scripts/bootstrap below.
        for (const auto& entry : std::filesystem::directory_iterator(cache, error)) {
            if (entry.path().extension() != ".deb")
                continue;
            const std::string command =
                "dpkg-deb -x '" + entry.path().string() + "' '" + made->path().string() + "' 2>&1";
            const int status = std::system(command.c_str());
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
                throw std::runtime_error("cannot unpack " + entry.path().string());
            ++unpacked;
        }
        if (unpacked == 0)
            throw std::runtime_error("no Debian packages in " + cache.string() + ": run scripts/bootstrap");
        return made;
    }();
    return folder->path();
}

}  // namespace tolvex::test
