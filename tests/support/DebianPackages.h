#pragma once
// Servers that cannot be installed beside the installed vsftpd (proftpd, pure-ftpd) run from
// their Debian packages, which scripts/bootstrap downloads into debianPackageCache() and each
// test process unpacks once into a folder of its own.
#include <filesystem>

namespace tolvex::test {

// $TOLVEX_DEB_CACHE, else $XDG_CACHE_HOME/tolvex/debs, else ~/.cache/tolvex/debs.
std::filesystem::path debianPackageCache();
// The root of the unpacked packages (usr/sbin/proftpd below it); throws std::runtime_error
// naming what is missing.
const std::filesystem::path& unpackedPackages();

}  // namespace tolvex::test
