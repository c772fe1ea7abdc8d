/*
 * Makes a uniquely named folder for one test and confines file access to it. Every method that
 * takes a relative path resolves it through inside(), which throws before the disk is touched;
 * only names() lets an empty path through, meaning the folder itself. Failures surface as
 * exceptions, except in the destructor, which ignores them.
 */
#include "tests/support/TempDir.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace tolvex::test {

TempDir::TempDir(std::string_view prefix) {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. With neither set and the prefix "tolvex-ca", the pattern
    // becomes "/tmp/tolvex-ca-XXXXXX".
    std::string pattern = (base != nullptr && *base != '\0') ? base : "/tmp";
    // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on "/" + string.
    pattern.append("/").append(prefix).append("-XXXXXX");
    // mkdtemp replaces the X's in place, so pattern holds the real folder name afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    // The overload with an error code is needed because an exception leaving a destructor would
    // terminate the test process.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempDir::inside(const std::filesystem::path& relative) const {
    // Compares whole path components: "a/../b" is refused although it would end up inside, while
    // "a..b" is allowed.
    const bool escapes = std::any_of(relative.begin(), relative.end(), [](const auto& part) { return part == ".."; });
    // Joining an absolute path with / would discard path_ altogether, hence the root check.
    if (relative.empty() || relative.has_root_path() || escapes) {
        throw std::invalid_argument("not a path inside the temporary folder: " + relative.string());
    }
    return path_ / relative;
}

std::filesystem::path TempDir::write(const std::filesystem::path& relative, std::string_view bytes) const {
    const std::filesystem::path target = inside(relative);
    std::filesystem::create_directories(target.parent_path());
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a late failure such as a full disk shows in the check below.
    out.close();
    if (!out) {
        throw std::runtime_error("cannot write " + target.string());
    }
    return target;
}

std::string TempDir::read(const std::filesystem::path& relative) const {
    const std::filesystem::path source = inside(relative);
    std::ifstream in(source, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + source.string());
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool TempDir::exists(const std::filesystem::path& relative) const {
    return std::filesystem::exists(inside(relative));
}

std::vector<std::string> TempDir::names(const std::filesystem::path& relative) const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(relative.empty() ? path_ : inside(relative))) {
        found.push_back(entry.path().filename().string());
    }
    // The directory iterator gives no fixed order; sorting lets tests compare the whole list.
    std::sort(found.begin(), found.end());
    return found;
}

// Makes missing parents too, and a folder that already exists is no error.
std::filesystem::path TempDir::mkdir(const std::filesystem::path& relative) const {
    const std::filesystem::path target = inside(relative);
    std::filesystem::create_directories(target);
    return target;
}

}  // namespace tolvex::test
