#pragma once
// The per-user folders of the freedesktop base-directory rules (settings go in the
// configuration folder, secrets that must not travel with the settings in the data folder),
// and files written there whole or not at all.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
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
// caller renames or links it into place. Nothing when it fails, and then nothing is left.
std::optional<std::filesystem::path> writeAside(const std::filesystem::path& folder, std::string_view stem,
                                                std::string_view bytes, mode_t mode, bool flush);

// Puts bytes in place of the file of the folder named name in one step, and makes the change
// survive a crash: written aside, flushed, renamed, the folder flushed. False when it cannot;
// the old file is then as it was.
bool replaceDurably(const std::filesystem::path& folder, const std::string& name, std::string_view bytes,
                    mode_t mode);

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

enum class ReadOutcome { Read, Missing, NotRegular, TooLarge, Failed };

// The whole of a regular file of at most limit bytes, never through a symbolic link or from
// a pipe or device.
ReadOutcome readBounded(const std::filesystem::path& file, std::size_t limit, std::string& bytes);

}  // namespace platform
