#pragma once
// Host name look-up on a worker thread. The completion is a posted message (wParam = the
// look-up's id, error code in the high 16 bits of lParam). A look-up abandoned by its
// caller may still complete later; it then writes only into storage it owns.
#include "platform/MessageQueue.h"

#include <cstdint>
#include <functional>
#include <string>

namespace platform {

using LookupId = std::uint64_t;

LookupId asyncGetHostByName(Handle target, std::uint32_t msg, const std::string& name);

// The first IPv4 address (network byte order) of a look-up that completed without error.
bool takeLookupAddress(LookupId id, std::uint32_t& addr);

// The caller is done with the look-up, finished or not; a later completion is discarded.
void abandonLookup(LookupId id);

// Resolves one name: a WinSock code (0 on success) and the address. Replaceable so a test
// can hold a look-up back; returns the previous resolver.
using Resolver = std::function<int(const std::string& name, std::uint32_t& addr)>;
Resolver setResolver(Resolver resolver);

}  // namespace platform
