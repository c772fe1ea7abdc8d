#pragma once
#include <stdexcept>

namespace tolvex::cli {

enum class ExitCode : int {
    Success = 0,
    CommandFailed = 1,
    Usage = 2,
    NoConnection = 3,
};

// A command line or command the program cannot run as written; its text is one line.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace tolvex::cli
