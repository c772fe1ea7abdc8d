/*
 * Turns socket error numbers into text and exceptions for TPowersock. ErrorManager takes the last
 * socket error, stores it in LastErrorCode and either lets it pass as tolerated or hands it to
 * raiseSocketError, which gets the wording from ErrorText, tells OnError and throws. It has to run
 * before another socket call replaces the error it reads.
 */
#include "engine/Psock.h"

namespace {

struct ErrorRow {
    std::uint16_t code;
    const char* text;
};

// ErrorText scans this from the top and takes the first match, so a code belongs here once; the
// order of the rows does not matter.
constexpr ErrorRow errorTable[] = {
    {10004, "Interrupted system call"},
    {10009, "Bad file number"},
    {10013, "Permission denied"},
    {10014, "Bad address"},
    {10022, "Invalid argument"},
    {10024, "Too many open files"},
    {10035, "Operation would block"},
    {10036, "Operation now in progress"},
    {10037, "Operation already in progress"},
    {10038, "Socket operation on non-socket"},
    {10039, "Destination address required"},
    {10040, "Message too long"},
    {10041, "Wrong protocol type for socket"},
    {10042, "Bad protocol option"},
    {10043, "Protocol not supported"},
    {10044, "Socket type not supported"},
    {10045, "Operation not supported on socket"},
    {10046, "Protocol family not supported"},
    {10047, "Address family not supported by protocol family"},
    {10048, "Address already in use"},
    {10049, "Can't assign requested address"},
    {10050, "Network is down"},
    {10051, "Network is unreachable"},
    {10052, "Network dropped connection or reset"},
    {10053, "Software caused connection abort"},
    {10054, "Connection reset by peer"},
    {10055, "No buffer space available"},
    {10056, "Socket is already connected"},
    {10057, "Socket is not connected"},
    {10058, "Can't send after socket shutdown"},
    {10059, "Too many references, can't splice"},
    {10060, "Connection timed out"},
    {10061, "Connection refused"},
    {10062, "Too many levels of symbolic links"},
    {10063, "File name too long"},
    {10064, "Host is down"},
    {10065, "No route to Host"},
    {10066, "Directory not empty"},
    {10067, "Too many processes"},
    {10068, "Too many users"},
    {10069, "Disc quota exceeded"},
    {10070, "Stale NFS file handle"},
    {10071, "Too many levels of remote in path"},
    {10091, "Network subsystem is unavailable"},
    {10092, "Incompatible version of WINSOCK.DLL"},
    {10093, "Successful WSAStartup not yet performed"},
    {11001, "Host not found"},
    {11002, "Non-Authoritative Host not found"},
    {11003, "Non-Recoverable error: FORMERR, REFUSED, NOTIMP"},
    {11004, "Valid name, no data record of requested type"},
};

}  // namespace

// The number is put in front of the text: 10061 gives "10061:Connection refused". A number without
// a row, such as 10012, gives "Unknown Error No. 10012", and 0 gives an empty string.
std::string TPowersock::ErrorText(std::uint16_t code)
{
    StatusMessage(8, "Looking Up Error Message");
    if (code == 0)
        return {};
    for (const ErrorRow& row : errorTable)
        if (row.code == code)
            return std::to_string(code) + ":" + row.text;
    return "Unknown Error No. " + std::to_string(code);
}

// Returns, with an empty string, only if the last error equals the tolerated one; otherwise
// raiseSocketError leaves by an exception.
std::string TPowersock::ErrorManager(std::uint16_t tolerated)
{
    StatusMessage(16, "Checking Error In Error Manager");
    const int err = platform::lastSocketError();
    LastErrorCode = static_cast<std::uint32_t>(err);
    if (err == tolerated)
        return {};
    raiseSocketError(static_cast<std::uint16_t>(err));
}

// The handler runs before the throw, so it hears of the error even if a caller swallows the
// exception. An exception from the handler itself takes the place of ESockError.
void TPowersock::raiseSocketError(std::uint16_t code)
{
    const std::string text = ErrorText(code);
    if (OnError)
        OnError(this, code, text);
    throw ESockError(text, code);
}
