#pragma once
// Turns command text into commands of words as a shell would: ";" and line ends separate commands,
// blanks separate words, and quotes or a backslash keep blanks and specials inside a word.
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tolvex::cli {

using Words = std::vector<std::string>;

class WordsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Empty commands are left out, and so is a comment: from a "#" that starts a command to the
// line end. 'single quotes' keep everything as written; inside "double quotes" \" and \\ stand
// for " and \; elsewhere a backslash keeps the character after it. A command that starts with "!"
// is the words "!" and the rest of its line, for the local shell. A quote left open at the end of
// a line, or a backslash at the end, throws WordsError.
std::vector<Words> splitCommands(std::string_view text);

// Where a line being typed stands, for completing its last word.
struct OpenWord {
    Words before;         // the command's complete words before it
    std::string text;     // the word so far, quotes and escapes removed
    char quote = 0;       // '\'' or '"' when it is inside an open quote
    std::size_t start = 0;  // where the word starts in the line
};
OpenWord openWord(std::string_view line);

// The characters that finish name as the rest of a word begun in quote (0: unquoted), escaped so
// that the splitter gives name back.
std::string escapeForWord(std::string_view name, char quote);

}  // namespace tolvex::cli
