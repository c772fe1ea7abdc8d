#pragma once
// Where to connect, as a user writes it: HOST, [USER@]HOST[:PORT] or ftp://[USER@]HOST[:PORT][/PATH].
#include "engine/FtpAddress.h"

#include "cli/ExitCode.h"

#include <string>

namespace tolvex::cli {

using Address = FtpAddress;

// What parse gives, a refused address raising UsageError instead.
template <typename Parse>
auto asUsage(Parse&& parse)
{
    try {
        return parse();
    } catch (const EAddressError& e) {
        throw UsageError(e.Message);
    }
}

// Whether text starts with "ftp://", in any case.
bool isFtpAddress(const std::string& text);

// what names the value in the message. A password in the address is refused: it would show in the
// process list and the history. Throws UsageError.
Address parseAddress(const std::string& text, const std::string& what);
// The same with ftps:// and ftpes://, for HOST on the command line, whose scheme sets --tls.
Address parseHostAddress(const std::string& text, const std::string& what);

}  // namespace tolvex::cli
