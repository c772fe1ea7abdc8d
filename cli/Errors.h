#pragma once
// Failures that decide the exit status; anything else a command throws means status 1.
#include <stdexcept>

namespace tolvex::cli {

// Connecting or logging in failed, or a command needs a connection that is not there.
class NoConnection : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A local problem a command found itself (a missing file, an unsafe name), in one line.
class CommandError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A failure whose lines the command has shown already: only the exit status is left to give.
class ShownFailure : public std::runtime_error {
public:
    ShownFailure() : std::runtime_error("shown") {}
};

}  // namespace tolvex::cli
