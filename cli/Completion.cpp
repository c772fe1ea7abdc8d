#include "cli/Completion.h"

#include <algorithm>

namespace tolvex::cli {

CompletionResult complete(const OpenWord& word, const std::vector<std::string>& candidates)
{
    std::vector<std::string> fitting;
    for (const std::string& candidate : candidates)
        if (candidate.starts_with(word.text))
            fitting.push_back(candidate);
    std::sort(fitting.begin(), fitting.end());
    fitting.erase(std::unique(fitting.begin(), fitting.end()), fitting.end());
    CompletionResult result;
    if (fitting.empty())
        return result;
    std::size_t common = fitting.front().size();
    for (const std::string& candidate : fitting) {
        std::size_t same = 0;
        while (same < common && same < candidate.size() && candidate[same] == fitting.front()[same])
            ++same;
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
        result.choices = std::move(fitting);
    }
    return result;
}

}  // namespace tolvex::cli
