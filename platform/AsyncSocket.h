#pragma once
// Non-blocking TCP sockets of either address family whose readiness arrives as one-shot messages, the way
// the engine expects: one message per event, the event code in the low 16 bits of the
// long parameter and a WinSock error code in the high 16 bits.
#include "platform/MessageQueue.h"

#include <cstdint>
#include <string>

namespace platform {

constexpr int INVALID_SOCKET = -1;
constexpr std::uint32_t INADDR_NONE_VALUE = 0xFFFFFFFFu;

enum SocketEvent : std::uint32_t {
    FD_READ = 1,
    FD_WRITE = 2,
    FD_OOB = 4,
    FD_ACCEPT = 8,
    FD_CONNECT = 16,
    FD_CLOSE = 32,
    FD_ALL_EVENTS = 63,
};

constexpr std::uint16_t FAMILY_INET = 2;
constexpr std::uint16_t FAMILY_INET6 = 10;

// An address record: port and address in network byte order; an IPv4 address in addr, an
// IPv6 one (family FAMILY_INET6) in addr6.
struct SockAddrIn {
    std::uint16_t family = 0;
    std::uint16_t port = 0;
    std::uint32_t addr = 0;
    std::uint8_t zero[8] = {};
    std::uint8_t addr6[16] = {};
    std::uint32_t scope = 0;  // the interface of a link-local IPv6 address
};

constexpr std::intptr_t makeSelectParam(std::uint32_t event, int error)
{
    return static_cast<std::intptr_t>((static_cast<std::uint32_t>(error) << 16) | (event & 0xFFFF));
}
constexpr std::uint32_t selectEvent(std::intptr_t lParam) { return static_cast<std::uint32_t>(lParam) & 0xFFFF; }
constexpr int selectError(std::intptr_t lParam) { return static_cast<int>((static_cast<std::uint32_t>(lParam) >> 16) & 0xFFFF); }

// The error of the last failed call of this layer on this thread.
int lastSocketError();

// Each call returns -1 on failure and leaves the code for lastSocketError().
int openSocket(std::uint16_t family = FAMILY_INET);
// FAMILY_INET or FAMILY_INET6.
int socketFamily(int s);
int closeSocket(int s);
int asyncSelect(int s, Handle target, std::uint32_t msg, std::uint32_t events);
int connectSocket(int s, const SockAddrIn& to);  // -1 with 10035 while the attempt runs
int bindSocket(int s, const SockAddrIn& local);
int listenSocket(int s, int backlog);
int acceptSocket(int s, SockAddrIn* peer);
// more: further bytes follow at once, so the system may gather them into larger segments.
int sendSocket(int s, const void* bytes, int count, bool more = false);
// count bytes of the file fd from offset, copied by the system without passing through us;
// fails with 10022 where the file cannot be sent that way. A peer that has gone fails the
// call instead of ending the process.
int sendFileToSocket(int s, int fd, std::int64_t offset, int count);
// While one lives, the thread holds SIGPIPE back, so the sends of a whole file need not each
// mask it; a SIGPIPE only a file send raised is taken away at the end. Holds nest.
class PeerGoneSignalHold {
public:
    PeerGoneSignalHold();
    ~PeerGoneSignalHold();
    PeerGoneSignalHold(const PeerGoneSignalHold&) = delete;
    PeerGoneSignalHold& operator=(const PeerGoneSignalHold&) = delete;
};
// Lets the socket report room (and take more) only while fewer than bytes wait unsent:
// what is queued goes out from our own sends, not from the receiver's acknowledgements.
int limitUnsent(int s, int bytes);
int recvSocket(int s, void* bytes, int count);
int getSockName(int s, SockAddrIn* local);
int getPeerName(int s, SockAddrIn* peer);
int setLinger(int s, bool on, int seconds);
// A port whose earlier connections still wait out TIME_WAIT may be bound again.
int reuseAddress(int s);
// Gives to the linger setting that from has.
int copyLinger(int from, int to);

// The address of either family a literal text names (dotted, or IPv6 without brackets);
// false for a host name.
bool parseAddressLiteral(const std::string& text, SockAddrIn& address);
// The address as it is written: dotted, or IPv6 in its short form, without the port.
std::string addressText(const SockAddrIn& address);
// Same family and address, the port aside.
bool sameHost(const SockAddrIn& a, const SockAddrIn& b);
// Any address of the family, port 0.
SockAddrIn anyAddress(std::uint16_t family);

// The address of a dotted text; all ones for any other text, 0 for an empty one.
std::uint32_t inetAddr(const std::string& text);
std::string inetNtoa(std::uint32_t addr);
std::uint16_t hostToNetwork16(std::uint16_t v);
std::uint16_t networkToHost16(std::uint16_t v);

}  // namespace platform
