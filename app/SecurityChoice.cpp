/*
 * Maps each encryption choice to its stored word and back through one table.
 */
#include "app/SecurityChoice.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <utility>

namespace {

// securityWord uses the row it finds without testing for the end, so every TFtpSecurity value
// needs a row here.
constexpr std::pair<TFtpSecurity, const char*> words[] = {
    {TFtpSecurity::None, "none"},
    {TFtpSecurity::ExplicitIfOffered, "auto"},
    {TFtpSecurity::ExplicitRequired, "require"},
    {TFtpSecurity::Implicit, "implicit"},
};

}  // namespace

std::string securityWord(TFtpSecurity security)
{
    const auto* found = std::find_if(std::begin(words), std::end(words), [&](const auto& w) { return w.first == security; });
    return found->second;
}

TFtpSecurity securityOfWord(const std::string& word)
{
    if (word.empty())
        return TFtpSecurity::None;
    std::string lower = word;
    // Case is dropped, so "Require" finds "require". tolower is undefined for most negative
    // values, hence the unsigned char.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    const auto* found = std::find_if(std::begin(words), std::end(words), [&](const auto& w) { return lower == w.second; });
    return found != std::end(words) ? found->first : TFtpSecurity::ExplicitIfOffered;
}
