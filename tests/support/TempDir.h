#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex::test {

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it on destruction.
// Relative paths must stay inside it: absolute ones and ".." throw std::invalid_argument.
class TempDir {
public:
    explicit TempDir(std::string_view prefix = "tolvex");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Creates missing parent folders; replaces an existing file.
    std::filesystem::path write(const std::filesystem::path& relative, std::string_view bytes) const;
    std::string read(const std::filesystem::path& relative) const;
    bool exists(const std::filesystem::path& relative) const;
    std::filesystem::path mkdir(const std::filesystem::path& relative) const;
    // The names of what the folder holds (relative "" for the folder itself), sorted by their bytes.
    std::vector<std::string> names(const std::filesystem::path& relative = {}) const;

private:
    std::filesystem::path inside(const std::filesystem::path& relative) const;

    std::filesystem::path path_;
};

}  // namespace tolvex::test
