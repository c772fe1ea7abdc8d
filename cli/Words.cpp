#include "cli/Words.h"

namespace tolvex::cli {

namespace {

// CR counts as a blank so that scripts saved with CR LF line ends work.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Characters that mean something to the splitter outside quotes.
bool isSpecial(char c) { return isBlank(c) || c == '\n' || c == ';' || c == '"' || c == '\'' || c == '\\' || c == '#'; }

class Splitter {
public:
    // Lenient: the text may end inside a word or a quote (a line being typed).
    explicit Splitter(bool lenient) : lenient_(lenient) {}

    std::vector<Words> finish()
    {
        endCommand();
        return std::move(commands_);
    }

    void feed(std::string_view text)
    {
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (quote_ == '\'') {
                if (c == '\n')
                    throw WordsError("unterminated single quote");
                if (c == '\'')
                    quote_ = 0;
                else
                    word_ += c;
            } else if (quote_ == '"') {
                if (c == '\n')
                    throw WordsError("unterminated double quote");
                if (c == '"')
                    quote_ = 0;
                else if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\'))
                    word_ += text[++i];
                else
                    word_ += c;
            } else if (c == '#' && !inWord_ && current_.empty()) {
                // A comment runs to the line end, past any ";".
                while (i + 1 < text.size() && text[i + 1] != '\n')
                    ++i;
            } else if (c == '!' && !inWord_ && current_.empty()) {
                std::size_t end = text.find('\n', i);
                end = end == std::string_view::npos ? text.size() : end;
                current_ = {"!", std::string(text.substr(i + 1, end - i - 1))};
                i = end - 1;
            } else if (c == '"' || c == '\'') {
                startWord(i);
                quote_ = c;
            } else if (c == '\\') {
                if (i + 1 >= text.size() || text[i + 1] == '\n') {
                    if (!lenient_)
                        throw WordsError("a backslash at the end of the line");
                    startWord(i);
                    continue;
                }
                startWord(i);
                word_ += text[++i];
            } else if (c == ';' || c == '\n') {
                endCommand();
            } else if (isBlank(c)) {
                endWord();
            } else {
                startWord(i);
                word_ += c;
            }
        }
        if (quote_ != 0 && !lenient_)
            throw WordsError(quote_ == '"' ? "unterminated double quote" : "unterminated single quote");
    }

    // The state after a lenient feed of a line being typed.
    OpenWord open() const { return {current_, word_, quote_, inWord_ ? start_ : end_}; }
    void setEnd(std::size_t end) { end_ = end; }

private:
    void startWord(std::size_t at)
    {
        if (!inWord_)
            start_ = at;
        inWord_ = true;
    }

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

    bool lenient_;
    std::vector<Words> commands_;
    Words current_;
    std::string word_;
    bool inWord_ = false;
    char quote_ = 0;
    std::size_t start_ = 0;
    std::size_t end_ = 0;
};

}  // namespace

std::vector<Words> splitCommands(std::string_view text)
{
    Splitter splitter(false);
    splitter.feed(text);
    return splitter.finish();
}

OpenWord openWord(std::string_view line)
{
    Splitter splitter(true);
    splitter.setEnd(line.size());
    try {
        splitter.feed(line);
    } catch (const WordsError&) {
        // A line break inside a quote cannot be typed at the prompt.
    }
    return splitter.open();
}

std::string escapeForWord(std::string_view name, char quote)
{
    std::string escaped;
    for (const char c : name) {
        if (quote == '\'' && c == '\'')
            escaped += "'\\''";
        else if (quote == '"' && (c == '"' || c == '\\'))
            escaped.append("\\").push_back(c);
        else if (quote == 0 && (isSpecial(c) || c == '!'))
            escaped.append("\\").push_back(c);
        else
            escaped += c;
    }
    return escaped;
}

}  // namespace tolvex::cli
