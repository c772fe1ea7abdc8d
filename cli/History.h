#pragma once
// Where the prompt's history lives and which lines it never keeps.
#include <filesystem>
#include <optional>
#include <string>

namespace tolvex::cli {

// $XDG_STATE_HOME/tolvex/history, else $HOME/.local/state/tolvex/history; none without either.
std::optional<std::filesystem::path> historyPath();

// A line that carries a password (quote PASS ..., an address with USER:PASSWORD@) stays out of it.
bool keepsInHistory(const std::string& line);

// Makes the file's folder (mode 0700 where it is made) and the file with mode 0600, owner only
// even when it was there with another. False when that cannot be done, or when the file is no
// regular file of a sane size (a FIFO, a link to a device), which is then never read.
bool prepareHistoryFile(const std::filesystem::path& path);

}  // namespace tolvex::cli
