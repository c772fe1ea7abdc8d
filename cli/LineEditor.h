#pragma once
// The prompt's line editing, history and Tab completion, through libedit.
#include "cli/Completion.h"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

struct editline;
struct history;

namespace tolvex::cli {

class LineEditor {
public:
    // Gives what Tab inserts into the line before the cursor, or the choices to show.
    using Completer = std::function<CompletionResult(const std::string& beforeCursor)>;

    // Reads the terminal on standard input and writes to that terminal, wherever standard output
    // and error go. Without a history file nothing is kept across runs.
    LineEditor(std::string prompt, std::optional<std::filesystem::path> historyFile, Completer completer);
    ~LineEditor();
    LineEditor(const LineEditor&) = delete;
    LineEditor& operator=(const LineEditor&) = delete;

    // The next line without its end; nullopt at the end of input (Ctrl-D). Ctrl-C drops the
    // line being typed and asks again.
    std::optional<std::string> readLine();
    // Adds the line to the history and saves it, unless it carries a password.
    void remember(const std::string& line);

private:
    static char* promptOf(editline* el);
    static unsigned char onTab(editline* el, int key);
    static int readCharacter(editline* el, wchar_t* character);

    std::FILE* terminal_ = nullptr;  // the terminal of standard input, opened for writing
    std::string prompt_;
    std::optional<std::filesystem::path> historyFile_;
    Completer completer_;
    editline* editor_ = nullptr;
    history* history_ = nullptr;
};

}  // namespace tolvex::cli
