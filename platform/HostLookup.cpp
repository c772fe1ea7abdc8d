/*
 * Resolves host names on detached threads and hands the outcome back through a table guarded by
 * one mutex. A look-up gets its entry before its thread starts; the worker fills the entry and
 * then posts the completion message. The caller can then copy the addresses, and must abandon the
 * look-up in the end to free its entry.
 */
#include "platform/HostLookup.h"

#include "platform/SocketErrors.h"
#include "platform/SystemAddress.h"
#include "platform/Threads.h"

#include <algorithm>
#include <arpa/inet.h>
#include <map>
#include <memory>
#include <mutex>
#include <netdb.h>

namespace platform {
namespace {

int systemResolve(const std::string& name, std::vector<SockAddrIn>& addresses)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // Only families this host can reach: an IPv6 address without an IPv6 route costs a try.
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* result = nullptr;
    const int rc = ::getaddrinfo(name.c_str(), nullptr, &hints, &result);
    if (rc != 0)
        return wsaErrorFromResolver(rc);
    for (const addrinfo* a = result; a; a = a->ai_next) {
        if (a->ai_family != AF_INET && a->ai_family != AF_INET6)
            continue;
        SockAddrIn address = fromSystem(a->ai_addr);
        address.port = 0;
        // A linear search drops repeats while keeping the resolver's order.
        if (std::none_of(addresses.begin(), addresses.end(), [&](const SockAddrIn& known) { return sameHost(known, address); }))
            addresses.push_back(address);
    }
    ::freeaddrinfo(result);
    return 0;
}

struct Lookup {
    bool done = false;
    bool abandoned = false;
    int error = 0;
    std::vector<SockAddrIn> addresses;
};

struct Results {
    std::mutex mutex;
    std::map<LookupId, Lookup> lookups;
    LookupId next = 1;
    Resolver resolver = systemResolve;
};

// Shared with the workers, so a late worker never outlives what it writes to.
std::shared_ptr<Results>& results()
{
    static auto* r = new std::shared_ptr<Results>(std::make_shared<Results>());
    return *r;
}

}  // namespace

LookupId asyncGetHostByName(Handle target, std::uint32_t msg, const std::string& name)
{
    std::shared_ptr<Results> shared = results();
    LookupId id;
    Resolver resolver;
    {
        std::lock_guard lock(shared->mutex);
        id = shared->next++;
        shared->lookups[id] = Lookup{};
        // Copied under the lock, so a later setResolver does not affect a look-up already started.
        resolver = shared->resolver;
    }
    startThread([shared, resolver, target, msg, name, id] {
        std::vector<SockAddrIn> addresses;
        int error = resolver(name, addresses);
        if (!error && addresses.empty())
            error = WSAHOST_NOT_FOUND;
        {
            std::lock_guard lock(shared->mutex);
            Lookup& lookup = shared->lookups[id];
            // Abandoned while resolving: nobody will collect the entry, so it is erased here and
            // no message is posted.
            if (lookup.abandoned) {
                shared->lookups.erase(id);
                return;
            }
            lookup = {true, false, error, std::move(addresses)};
        }
        // Posted after the entry is complete, so the receiver can take the addresses at once. An
        // error code of 5 arrives as 5 << 16 = 327680, success as 0.
        postMessage(target, msg, id, static_cast<std::intptr_t>(static_cast<std::uint32_t>(error) << 16));
    }).detach();
    return id;
}

bool takeLookupAddresses(LookupId id, std::vector<SockAddrIn>& addresses)
{
    std::shared_ptr<Results> shared = results();
    std::lock_guard lock(shared->mutex);
    auto it = shared->lookups.find(id);
    // Unknown, pending and failed look-ups all give false and leave the caller's vector untouched.
    if (it == shared->lookups.end() || !it->second.done || it->second.error)
        return false;
    addresses = it->second.addresses;
    return true;
}

void abandonLookup(LookupId id)
{
    std::shared_ptr<Results> shared = results();
    std::lock_guard lock(shared->mutex);
    auto it = shared->lookups.find(id);
    if (it == shared->lookups.end())
        return;
    // A pending entry is only marked: the worker indexes the table by id again, and would recreate
    // an entry erased here.
    if (it->second.done)
        shared->lookups.erase(it);
    else
        it->second.abandoned = true;
}

Resolver setResolver(Resolver resolver)
{
    std::shared_ptr<Results> shared = results();
    std::lock_guard lock(shared->mutex);
    Resolver previous = std::move(shared->resolver);
    // An empty function brings the system resolver back.
    shared->resolver = resolver ? std::move(resolver) : Resolver(systemResolve);
    return previous;
}

}  // namespace platform
