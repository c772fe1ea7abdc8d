/*
 * Turns errno values and getaddrinfo results into WinSock numbers by searching two constant tables
 * from the front. A resolver result that merely points to errno is handed to the errno
 * translation. Zero stays zero in both, and a code that is not listed gets a fallback number.
 */
#include "platform/SocketErrors.h"

#include <cerrno>
#include <netdb.h>

namespace platform {
namespace {

struct Mapping {
    int from;
    int to;
};

// Several errno values may share a number, as EPIPE and ESHUTDOWN do with 10058, so the table
// cannot be read backwards.
constexpr Mapping errnoTable[] = {
    {EINTR, 10004},        {EBADF, 10038},          {EACCES, 10013},       {EPERM, 10013},
    {EFAULT, 10014},       {EINVAL, 10022},         {EMFILE, 10024},       {ENFILE, 10024},
    {EWOULDBLOCK, 10035},  {EINPROGRESS, 10035},    {EALREADY, 10037},     {ENOTSOCK, 10038},
    {EDESTADDRREQ, 10039}, {EMSGSIZE, 10040},       {EPROTOTYPE, 10041},   {ENOPROTOOPT, 10042},
    {EPROTONOSUPPORT, 10043}, {ESOCKTNOSUPPORT, 10044}, {EOPNOTSUPP, 10045}, {EPFNOSUPPORT, 10046},
    {EAFNOSUPPORT, 10047}, {EADDRINUSE, 10048},     {EADDRNOTAVAIL, 10049}, {ENETDOWN, 10050},
    {ENETUNREACH, 10051},  {ENETRESET, 10052},      {ECONNABORTED, 10053}, {ECONNRESET, 10054},
    {EPIPE, 10058},        {ENOBUFS, 10055},        {ENOMEM, 10055},       {EISCONN, 10056},
    {ENOTCONN, 10057},     {ESHUTDOWN, 10058},      {ETOOMANYREFS, 10059}, {ETIMEDOUT, 10060},
    {ECONNREFUSED, 10061}, {ELOOP, 10062},          {ENAMETOOLONG, 10063}, {EHOSTDOWN, 10064},
    {EHOSTUNREACH, 10065}, {ENOTEMPTY, 10066},      {EUSERS, 10068},       {EDQUOT, 10069},
    {ESTALE, 10070},       {EREMOTE, 10071},
};

constexpr Mapping resolverTable[] = {
    {EAI_NONAME, 11001}, {EAI_AGAIN, 11002}, {EAI_FAIL, 11003}, {EAI_NODATA, 11004},
    {EAI_ADDRFAMILY, 11004}, {EAI_FAMILY, 10047}, {EAI_MEMORY, 10055},
};

}  // namespace

int wsaErrorFromErrno(int err)
{
    if (err == 0)
        return 0;
    for (const Mapping& m : errnoTable)
        if (m.from == err)
            return m.to;
    // On Linux ENOENT, which is 2, comes out as 10002.
    return 10000 + err;
}

int wsaErrorFromResolver(int eai)
{
    if (eai == 0)
        return 0;
    // errno must still be the one getaddrinfo left, so call this before anything that may change
    // it.
    if (eai == EAI_SYSTEM)
        return wsaErrorFromErrno(errno);
    for (const Mapping& m : resolverTable)
        if (m.from == eai)
            return m.to;
    // An unlisted result is reported like EAI_FAIL.
    return 11003;
}

}  // namespace platform
