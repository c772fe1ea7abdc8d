#pragma once
// Runs the real tolvex-cli as a child process, optionally on a pseudo-terminal.
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex::cli::test {

// What the line editor shows when it waits for a command.
constexpr std::string_view kLineEditorPrompt = "tolvex> ";

// A step awaiting that prompt types once the editor reads the terminal key by key.
struct TerminalStep {
    std::string await;  // written by the program on the terminal
    std::string type;   // then typed
    int columns = 0;    // then, unless 0, the terminal resized to this width
    std::chrono::milliseconds pause{0};  // a user's pause between seeing the text and typing
    std::function<void()> meanwhile{};   // what happens elsewhere before the typing, such as a server's doing
};

struct CliRun {
    std::vector<std::string> args;
    std::string input;  // standard input, unless on the terminal
    // Environment changes: a value sets the variable, nullopt removes it.
    std::map<std::string, std::optional<std::string>> environment;
    std::filesystem::path directory;  // working folder; empty: the test's
    // Standard input and error on a pseudo-terminal that is the controlling terminal;
    // standard output stays a pipe. Without it the program has no controlling terminal.
    bool terminal = false;
    bool errorOnTerminal = true;  // off: standard error is a pipe beside the terminal, as with "2>log"
    std::vector<TerminalStep> dialogue;
    int columns = 0;  // of the terminal; 0: unknown to the program
    std::chrono::milliseconds bound = std::chrono::seconds(60);
};

struct CliResult {
    int exitCode = -1;  // 128 + signal when killed
    std::string out;
    std::string err;  // what the terminal showed, when on one
    bool timedOut = false;
};

CliResult runCli(const CliRun& run);
// With these arguments and nothing else.
CliResult runArgs(const std::vector<std::string>& args);

std::ostream& operator<<(std::ostream& stream, const CliResult& result);

}  // namespace tolvex::cli::test
