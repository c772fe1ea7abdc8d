#pragma once
// Host name look-up on a worker thread. The completion is a posted message (wParam = the
// look-up's id, error code in the high 16 bits of lParam). A look-up abandoned by its
// caller may still complete later; it then writes only into storage it owns.
#include "platform/AsyncSocket.h"
#include "platform/MessageQueue.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

using LookupId = std::uint64_t;

LookupId asyncGetHostByName(Handle target, std::uint32_t msg, const std::string& name);

// Every address (IPv6 and IPv4, port 0) of a look-up that completed without error, in the
// resolver's order, each once.
bool takeLookupAddresses(LookupId id, std::vector<SockAddrIn>& addresses);

// The caller is done with the look-up, finished or not; a later completion is discarded.
void abandonLookup(LookupId id);

// Resolves one name: a WinSock code (0 on success) and its addresses. Replaceable so a test
// can hold a look-up back or name addresses of its own; returns the previous resolver.
using Resolver = std::function<int(const std::string& name, std::vector<SockAddrIn>& addresses)>;
Resolver setResolver(Resolver resolver);

}  // namespace platform
