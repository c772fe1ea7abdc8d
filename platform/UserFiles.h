#pragma once
// The per-user folders of the freedesktop base-directory rules (settings go in the
// configuration folder, secrets that must not travel with the settings in the data folder),
// and files read there with bounds and written there whole or not at all.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

namespace platform {

// $XDG_CONFIG_HOME/tolvex, else ~/.config/tolvex.
std::filesystem::path configFolder();
// $XDG_DATA_HOME/tolvex, else ~/.local/share/tolvex.
std::filesystem::path dataFolder();

// Creates the folder and its missing parents, the new ones private to the user; false when
// it cannot.
bool makePrivateFolder(const std::filesystem::path& folder);

// Writes bytes into a new hidden file of the folder, named after stem, with the mode; the
// caller renames or links it into place. Nothing when it fails (errno says why), and then
// nothing is left.
std::optional<std::filesystem::path> writeAside(const std::filesystem::path& folder, std::string_view stem,
                                                std::string_view bytes, mode_t mode, bool flush);

// Puts bytes in place of the file in one step that survives a crash: written aside, flushed,
// renamed over it, the folder flushed. Raises EWriteError with the reason.
void replaceFile(const std::filesystem::path& file, std::string_view bytes, mode_t mode);

// A descriptor for reading a regular file, opened without waiting on a FIFO or a device and,
// unless followLinks, without following a link; status is the file's. -1 when there is no
// such file (errno ENOENT or ENOTDIR); raises EFOpenError with the reason for anything that is not a
// regular file.
int openRegularFile(const std::filesystem::path& file, bool followLinks, struct stat& status);

// The whole of a regular file of at most limit bytes; nothing when there is no file. Raises
// EFOpenError with the reason for anything else (a FIFO, a device, a folder, a larger file, and
// a symbolic link unless followLinks).
std::optional<std::string> readRegularFile(const std::filesystem::path& file, std::size_t limit,
                                           bool followLinks = true);

// Holds an exclusive lock on the file (made 0600 if missing) while it lives, so that programs
// changing the same thing take turns; held() is false when the file cannot be opened.
class FileTurn {
public:
    explicit FileTurn(const std::filesystem::path& lockFile);
    ~FileTurn();
    FileTurn(const FileTurn&) = delete;
    FileTurn& operator=(const FileTurn&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_;
};

}  // namespace platform
