#pragma once

namespace tolvex::cli {

// The columns of the terminal on stderr, 0 when it is none; read again after each SIGWINCH.
int terminalWidth();

}  // namespace tolvex::cli
