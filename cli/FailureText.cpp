/*
 * Puts the engine's failure texts into a user's words by matching their exact wording, so the
 * table and the searches depend on the engine's spelling. Connection failures go through the table
 * first and then a general time-out test, and local file failures rely on errno instead. Text that
 * the connection functions do not recognise is returned unchanged.
 */
#include "cli/FailureText.h"

#include <cerrno>
#include <cstring>
#include <string_view>

namespace tolvex::cli {

namespace {

struct Explanation {
    std::string_view engineText;
    std::string_view meaning;
    bool namesPort;  // the place is HOST:PORT, not only HOST
    // True appends the engine's text in parentheses; false, as for "host not found", leaves it
    // out.
    bool addsEngineText = true;  // the engine's words would only puzzle
};

// Rows are compared whole and by case. "Host Lookup Timed Out" needs its row, since the capital O
// keeps isTimeOut from matching it.
constexpr Explanation kConnectFailures[] = {
    {"Null Remote Address", "host not found", false, false},
    {"Host Lookup Failed", "host not found", false, false},
    {"Host Lookup Timed Out", "timed out looking up the name", false},
    {"Connection Failed", "connection refused", true},
    {"Connection Timed out", "timed out", true},
    {"Connection Closed", "the server closed the connection", true},
};

bool isTimeOut(const std::string& engineText)
{
    return engineText.find("Timed out") != std::string::npos || engineText.find("timed out") != std::string::npos;
}

// errno may be a leftover from something other than the file, so only these values are trusted to
// explain it. With 0 or ECONNRESET the caller says "the local file failed" instead.
bool fileErrno(int error)
{
    switch (error) {
    case ENOSPC: case EDQUOT: case EFBIG: case EIO: case EROFS: case EACCES: case EPERM: case ENOENT:
    case ENOTDIR: case EISDIR: case ENAMETOOLONG: case ELOOP: case ETXTBSY:
        return true;
    default:
        return false;
    }
}

std::string withEngineText(const std::string& place, std::string_view meaning, const std::string& engineText)
{
    std::string text = place;
    text.append(": ").append(meaning).append(" (").append(engineText).append(")");
    return text;
}

}  // namespace

std::string openFailureText(const std::string& engineText, const Endpoint& server, bool throughProxy)
{
    // Through a proxy, server has to be the proxy's own endpoint: only the word is added here.
    std::string place = throughProxy ? std::string("proxy ").append(server.host) : server.host;
    const std::string withPort = place + ":" + std::to_string(server.port);
    // For host "a" and port 21, "Connection Failed" gives "a:21: connection refused (Connection
    // Failed)", while "Host Lookup Failed" gives just "a: host not found".
    for (const Explanation& entry : kConnectFailures)
        if (engineText == entry.engineText)
            return entry.addsEngineText ? withEngineText(entry.namesPort ? withPort : place, entry.meaning, engineText)
                                        : place + ": " + std::string(entry.meaning);
    // A server that accepts the connection and never greets.
    if (isTimeOut(engineText))
        return withEngineText(withPort, "timed out", engineText);
    return engineText;
}

std::string fileFailureText(const std::string& engineText, const std::string& localFile, int error)
{
    return withEngineText(localFile, fileErrno(error) ? std::strerror(error) : "the local file failed", engineText);
}

std::string peerFailureText(const std::string& engineText)
{
    std::string meaning;
    // No place is named here, so withEngineText does not fit and the text is put together below.
    if (engineText == "Connection Closed")
        meaning = "the server closed the connection";
    else if (isTimeOut(engineText))
        meaning = "timed out";
    else
        return engineText;
    return meaning.append(" (").append(engineText).append(")");
}

}  // namespace tolvex::cli
