#pragma once
// Turns command text into commands of words: ";" and line ends separate commands, blanks
// separate words, and a word with blanks is written in double quotes.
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
// line end. Inside double quotes ";" is an ordinary character and \" and \\ stand for " and \.
// A quote left open at the end of a line throws WordsError.
std::vector<Words> splitCommands(std::string_view text);

}  // namespace tolvex::cli
