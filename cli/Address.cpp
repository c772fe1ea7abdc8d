/*
 * Turns a refused address from the engine's parser into UsageError; the host form passes one more
 * true for the extra schemes.
 */
#include "cli/Address.h"

namespace tolvex::cli {

bool isFtpAddress(const std::string& text) { return IsFtpAddress(text); }

Address parseAddress(const std::string& text, const std::string& what)
{
    return asUsage([&] { return ParseFtpAddress(text, what); });
}

Address parseHostAddress(const std::string& text, const std::string& what)
{
    return asUsage([&] { return ParseFtpAddress(text, what, true); });
}

}  // namespace tolvex::cli
