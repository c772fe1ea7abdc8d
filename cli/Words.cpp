#include "cli/Words.h"

namespace tolvex::cli {

namespace {

// CR counts as a blank so that scripts saved with CR LF line ends work.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

class Splitter {
public:
    std::vector<Words> finish()
    {
        endCommand();
        return std::move(commands_);
    }

    void feed(std::string_view text)
    {
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (quoted_) {
                if (c == '\n')
                    throw WordsError("unterminated double quote");
                if (c == '"') {
                    quoted_ = false;
                } else if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\')) {
                    word_ += text[++i];
                } else {
                    word_ += c;
                }
            } else if (c == '#' && !inWord_ && current_.empty()) {
                // A comment runs to the line end, past any ";".
                while (i + 1 < text.size() && text[i + 1] != '\n')
                    ++i;
            } else if (c == '"') {
                quoted_ = true;
                inWord_ = true;
            } else if (c == ';' || c == '\n') {
                endCommand();
            } else if (isBlank(c)) {
                endWord();
            } else {
                word_ += c;
                inWord_ = true;
            }
        }
        if (quoted_)
            throw WordsError("unterminated double quote");
    }

private:
    void endWord()
    {
        if (inWord_)
            current_.push_back(std::move(word_));
        word_.clear();
        inWord_ = false;
    }

    void endCommand()
    {
        endWord();
        if (!current_.empty())
            commands_.push_back(std::move(current_));
        current_.clear();
    }

    std::vector<Words> commands_;
    Words current_;
    std::string word_;
    bool inWord_ = false;
    bool quoted_ = false;
};

}  // namespace

std::vector<Words> splitCommands(std::string_view text)
{
    Splitter splitter;
    splitter.feed(text);
    return splitter.finish();
}

}  // namespace tolvex::cli
