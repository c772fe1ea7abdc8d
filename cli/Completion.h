#pragma once
// Tab completion of the word being typed, from a list of candidate names.
#include "cli/Words.h"

#include <string>
#include <vector>

namespace tolvex::cli {

struct CompletionResult {
    std::string insert;                // to type after the cursor, escaped for the word's quoting
    std::vector<std::string> choices;  // to show when insert adds nothing and several fit
};

// candidates are whole words as the splitter gives them; a folder ends with "/" and takes no
// blank after it, so that the next Tab goes on inside it.
CompletionResult complete(const OpenWord& word, const std::vector<std::string>& candidates);

// The choices to show below the line: each by its last path part, escaped as it would be typed,
// in columns across width (0: 80) as ls sets them out, a name never split between two lines.
std::string choicesInColumns(const std::vector<std::string>& choices, int width);

}  // namespace tolvex::cli
