/*
 * Works out what a Tab adds to the word being typed, and lays out the names to show when it can
 * add nothing. The first function keeps the candidates that begin with the typed text and finds
 * how far they agree; its choices are in the form the second one takes, where a trailing "/" marks
 * a folder. Neither prints anything: both hand text back to the caller.
 */
#include "cli/Completion.h"

#include "cli/OneLine.h"

#include <algorithm>

namespace tolvex::cli {

CompletionResult complete(const OpenWord& word, const std::vector<std::string>& candidates)
{
    std::vector<std::string> fitting;
    for (const std::string& candidate : candidates)
        if (candidate.starts_with(word.text))
            fitting.push_back(candidate);
    std::sort(fitting.begin(), fitting.end());
    // unique drops only neighbours, hence the sort before it. A name given twice would otherwise
    // count as two fits and get neither closing quote nor blank.
    fitting.erase(std::unique(fitting.begin(), fitting.end()), fitting.end());
    CompletionResult result;
    if (fitting.empty())
        return result;
    std::size_t common = fitting.front().size();
    for (const std::string& candidate : fitting) {
        std::size_t same = 0;
        while (same < common && same < candidate.size() && candidate[same] == fitting.front()[same])
            ++same;
        // common can only shrink: with "re" typed, "report1" and "report2" bring it from 7 to 6,
        // and "port" is inserted.
        common = same;
    }
    // Never end inside a UTF-8 character.
    while (common > word.text.size() && common < fitting.front().size() &&
           (static_cast<unsigned char>(fitting.front()[common]) & 0xc0) == 0x80)
        --common;
    result.insert = escapeForWord(std::string_view(fitting.front()).substr(word.text.size(), common - word.text.size()), word.quote);
    if (fitting.size() == 1) {
        if (!fitting.front().ends_with('/')) {
            if (word.quote != 0)
                result.insert += word.quote;
            result.insert += ' ';
        }
    } else if (result.insert.empty()) {
        // Choices are given only when nothing can be inserted, so one Tab extends the word and the
        // next one lists.
        result.choices = std::move(fitting);
    }
    return result;
}

std::string choicesInColumns(const std::vector<std::string>& choices, int width)
{
    std::vector<std::string> shown;
    std::size_t widest = 0;
    for (const std::string& choice : choices) {
        const bool folder = choice.ends_with('/');
        const std::string_view bare = std::string_view(choice).substr(0, choice.size() - (folder ? 1 : 0));
        const std::size_t slash = bare.rfind('/');
        shown.push_back(displayText(escapeForWord(slash == std::string_view::npos ? bare : bare.substr(slash + 1), 0)) +
                        (folder ? "/" : ""));
        widest = std::max(widest, static_cast<std::size_t>(characterCount(shown.back())));
    }
    const std::size_t columnWidth = widest + 2;
    const std::size_t columns = std::max<std::size_t>(1, static_cast<std::size_t>(width > 0 ? width : 80) / columnWidth);
    // Rounded up, and filled column by column: 7 names in 3 columns need 3 rows, the first showing
    // names 0, 3 and 6, the second 1 and 4.
    const std::size_t rows = (shown.size() + columns - 1) / columns;
    std::string text;
    for (std::size_t row = 0; row < rows; ++row) {
        for (std::size_t column = 0; column < columns; ++column) {
            const std::size_t index = column * rows + row;
            if (index >= shown.size())
                break;
            text += shown[index];
            // Pads only when another name follows in this row, so lines have no trailing blanks.
            if ((column + 1) * rows + row < shown.size())
                text.append(columnWidth - static_cast<std::size_t>(characterCount(shown[index])), ' ');
        }
        text += "\n";
    }
    return text;
}

}  // namespace tolvex::cli
