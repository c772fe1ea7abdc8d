/*
 * Turns epoll's level-triggered readiness into one-shot posted messages for non-blocking TCP
 * sockets. Each thread keeps a table of states by descriptor; the socket calls change a socket's
 * phase and armed flags, and refresh() derives from them what epoll watches. handleSocketEvents()
 * takes the reports, disarms a kind and posts it, and the matching recv, accept or blocked send
 * arms it again. A socket must be opened or accepted here and used on that same thread, and
 * nothing is watched until asyncSelect() names a target and events.
 */
#include "platform/AsyncSocket.h"

#include "platform/EventLoop.h"
#include "platform/SocketErrors.h"
#include "platform/SystemAddress.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace platform {
namespace {

// Written only by fail(), and success does not clear it, so it means something only right after a
// call returned -1.
thread_local int lastError = 0;

int fail(int wsaCode)
{
    lastError = wsaCode;
    return -1;
}
int failErrno() { return fail(wsaErrorFromErrno(errno)); }

enum class Phase { idle, connecting, connected, listening };

// Level-triggered readiness becomes one-shot notifications: each kind is armed, posted
// once, and re-armed only by the call that consumes it.
struct SocketState {
    Phase phase = Phase::idle;
    Handle target = 0;
    std::uint32_t msg = 0;
    std::uint32_t events = 0;
    std::uint64_t registration = 0;  // changes with every selection; stale messages are dropped
    // False from the posting of FD_READ until recvSocket() is called; FD_CLOSE is held back during
    // that time when reads are selected.
    bool readArmed = true;
    // Set by a new connection, a new selection or a send that found no room, and cleared when
    // FD_WRITE is posted.
    bool writeArmed = false;
    bool acceptArmed = true;
    bool closePosted = false;
    std::uint32_t interest = 0;  // what epoll watches now
};

// Per thread: a socket is watched by the loop of the thread that uses it.
thread_local std::unordered_map<int, SocketState> sockets;
// Ids of the selections still in force. Closing or reselecting removes the id, so a message posted
// earlier cannot be taken for one of a new socket that got the same descriptor number.
thread_local std::unordered_set<std::uint64_t> liveRegistrations;
// Starts at 1 because 0 is the registration of a socket never selected, which must not count as
// live.
thread_local std::uint64_t nextRegistration = 1;

// Reading SO_ERROR also clears it, so a pending error can be fetched only once.
int socketError(int fd)
{
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
    return err;
}

// A failed query counts as nothing waiting, which lets a hang-up be reported as a close.
int bytesWaiting(int fd)
{
    int n = 0;
    return ::ioctl(fd, FIONREAD, &n) == 0 ? n : 0;
}

// Derives the epoll mask from phase, selection and armed flags. With FD_READ and FD_CLOSE selected
// and a read posted but not consumed, the result is 0; once recvSocket() arms reads again it is
// EPOLLIN | EPOLLRDHUP, and after FD_CLOSE is posted it is 0 for good, until a new selection.
std::uint32_t wantedInterest(const SocketState& s)
{
    if (!s.target || !s.events)
        return 0;
    switch (s.phase) {
    case Phase::idle:
        return 0;  // an unconnected socket reports hang-up; watch nothing
    case Phase::connecting:
        // Writability marks the end of the attempt, whether it succeeded or failed; SO_ERROR then
        // tells which.
        return EPOLLOUT;
    case Phase::listening:
        return (s.events & FD_ACCEPT) && s.acceptArmed ? std::uint32_t(EPOLLIN) : 0u;
    case Phase::connected: {
        std::uint32_t want = 0;
        const bool reads = s.events & FD_READ;
        // After the close nothing more can arrive, and end-of-file stays readable forever.
        if (reads && s.readArmed && !s.closePosted)
            want |= EPOLLIN | EPOLLRDHUP;
        if ((s.events & FD_WRITE) && s.writeArmed)
            want |= EPOLLOUT;
        // Close follows the data before it, so it waits while a read is unconsumed.
        if ((s.events & FD_CLOSE) && !s.closePosted && (!reads || s.readArmed))
            want |= EPOLLRDHUP;
        return want;
    }
    }
    return 0;
}

void refresh(int fd, SocketState& s) { detail::setFdInterest(fd, wantedInterest(s), s.interest); }

// Common end of both kinds of send. A short count is returned as it is and arms nothing: the
// caller gets another FD_WRITE only after a send has failed for want of room, so it must go on
// sending until then.
int sent(int s, SocketState& state, ssize_t n)
{
    if (n >= 0)
        return static_cast<int>(n);
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
        state.writeArmed = true;  // room coming back is reported once
        refresh(s, state);
    }
    return failErrno();
}

// A kind that was not selected is dropped here, not kept for a later selection.
void notify(SocketState& s, std::uint32_t event, int error)
{
    if (s.events & event)
        detail::postSocketMessage(s.target, s.msg, 0, makeSelectParam(event, error), s.registration);
}

// Used for a connect that succeeds at once and for one that ends later. Arming writes makes the
// first FD_WRITE follow FD_CONNECT without a send having to fail first.
void onConnected(SocketState& s)
{
    s.phase = Phase::connected;
    s.readArmed = true;
    s.writeArmed = true;
    notify(s, FD_CONNECT, 0);
}

// Null for a descriptor this thread did not open or accept. The pointer survives insertions into
// the map, but not the erasing of its own entry.
SocketState* find(int fd)
{
    auto it = sockets.find(fd);
    return it == sockets.end() ? nullptr : &it->second;
}

void reselect(SocketState& s)
{
    liveRegistrations.erase(s.registration);
    s.registration = nextRegistration++;
    liveRegistrations.insert(s.registration);
}

}  // namespace

namespace detail {

void handleSocketEvents(int fd, std::uint32_t ev)
{
    SocketState* found = find(fd);
    if (!found)
        return;
    SocketState& s = *found;
    // The flags as they were when the report came; the switch below changes them, and the
    // staleness tests need the old values.
    const SocketState before = s;
    const bool hangup = ev & (EPOLLRDHUP | EPOLLHUP | EPOLLERR);
    switch (s.phase) {
    case Phase::idle:
        break;
    case Phase::connecting:
        if (ev & (EPOLLOUT | EPOLLERR | EPOLLHUP)) {
            if (const int err = socketError(fd)) {
                // Back to idle, where nothing is watched, since the failed socket would go on
                // reporting hang-up.
                s.phase = Phase::idle;
                notify(s, FD_CONNECT, wsaErrorFromErrno(err));
            } else {
                onConnected(s);
            }
        }
        break;
    case Phase::listening:
        if ((ev & EPOLLIN) && s.acceptArmed) {
            // Stays disarmed until acceptSocket() is called, however many connections queue up
            // meanwhile.
            s.acceptArmed = false;
            notify(s, FD_ACCEPT, 0);
        }
        break;
    case Phase::connected:
        if ((ev & (EPOLLOUT | EPOLLERR)) && s.writeArmed && (s.events & FD_WRITE)) {
            s.writeArmed = false;
            notify(s, FD_WRITE, 0);
        }
        if ((ev & EPOLLIN) || hangup) {
            const bool reads = s.events & FD_READ;
            // Readable without hang-up needs no count, so 1 stands for "some". On hang-up the
            // count separates unread data from the end: if the peer sends 300 bytes and closes,
            // 300 are waiting and FD_READ is posted; a recv of 100 leaves 200 and brings another
            // FD_READ; only at 0 does the branch below post FD_CLOSE.
            const int waiting = hangup ? bytesWaiting(fd) : 1;
            if (waiting > 0 && reads) {
                if (s.readArmed) {
                    s.readArmed = false;
                    notify(s, FD_READ, 0);
                }
            } else if (!s.closePosted && (s.events & FD_CLOSE) && (!reads || s.readArmed)) {
                // End-of-file is reported by epoll again and again, so this flag keeps FD_CLOSE to
                // one for each selection.
                s.closePosted = true;
                notify(s, FD_CLOSE, wsaErrorFromErrno(socketError(fd)));
            }
        }
        break;
    }
    // Interest is narrowed lazily: a kind just posted usually comes back armed (by the
    // recv, send or accept it causes) before epoll is asked again. Only a report for a
    // kind that was already consumed, a close, or a new phase changes what epoll watches.
    const bool staleRead = (ev & EPOLLIN) && !before.readArmed;
    const bool staleWrite = (ev & EPOLLOUT) && !before.writeArmed;
    const bool staleAccept = (ev & EPOLLIN) && !before.acceptArmed;
    const bool changed = s.phase != before.phase || s.closePosted != before.closePosted;
    // epoll reports EPOLLHUP and EPOLLERR even when they are not asked for, so on a socket that is
    // not listening they force the interest to be worked out again.
    const bool stale = s.phase == Phase::listening ? staleAccept : staleRead || staleWrite || (ev & (EPOLLHUP | EPOLLERR));
    if (changed || stale)
        refresh(fd, s);
}

// Looks in the calling thread's set, so a message has to be checked on the thread that made the
// selection.
bool socketRegistrationCurrent(std::uint64_t registration) { return liveRegistrations.count(registration) != 0; }

}  // namespace detail

namespace {

// Port and address are already in network order and are copied without swapping. The result is the
// length of the family's own structure, not of the storage, for connect and bind; any family but
// FAMILY_INET6 is taken as IPv4.
socklen_t toSystem(const SockAddrIn& from, sockaddr_storage& to)
{
    to = {};
    if (from.family == FAMILY_INET6) {
        auto& a = reinterpret_cast<sockaddr_in6&>(to);
        a.sin6_family = AF_INET6;
        a.sin6_port = from.port;
        std::memcpy(&a.sin6_addr, from.addr6, sizeof from.addr6);
        a.sin6_scope_id = from.scope;
        return sizeof a;
    }
    auto& a = reinterpret_cast<sockaddr_in&>(to);
    a.sin_family = AF_INET;
    a.sin_port = from.port;
    a.sin_addr.s_addr = from.addr;
    return sizeof a;
}

}  // namespace

SockAddrIn fromSystem(const sockaddr* from)
{
    SockAddrIn to;
    if (from->sa_family == AF_INET6) {
        const auto* a = reinterpret_cast<const sockaddr_in6*>(from);
        to.family = FAMILY_INET6;
        to.port = a->sin6_port;
        std::memcpy(to.addr6, &a->sin6_addr, sizeof to.addr6);
        to.scope = a->sin6_scope_id;
    } else {
        const auto* a = reinterpret_cast<const sockaddr_in*>(from);
        to.family = FAMILY_INET;
        to.port = a->sin_port;
        to.addr = a->sin_addr.s_addr;
    }
    return to;
}

namespace {
int familyCode(std::uint16_t family) { return family == FAMILY_INET6 ? AF_INET6 : AF_INET; }
}  // namespace

int lastSocketError() { return lastError; }

// Asks the kernel and not the table, so the socket needs no entry on this thread.
int socketFamily(int s)
{
    int domain = AF_INET;
    socklen_t len = sizeof domain;
    if (::getsockopt(s, SOL_SOCKET, SO_DOMAIN, &domain, &len) != 0)
        return failErrno();
    return domain == AF_INET6 ? FAMILY_INET6 : FAMILY_INET;
}

int openSocket(std::uint16_t family)
{
    const int fd = ::socket(familyCode(family), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0)
        return failErrno();
    // The kernel reuses descriptor numbers, so the entry is set afresh.
    sockets[fd] = SocketState{};
    return fd;
}

int closeSocket(int s)
{
    SocketState* state = find(s);
    if (!state)
        return fail(WSAENOTSOCK);
    // The order matters: epoll lets go while the descriptor is still open, the registration is
    // read before its entry is erased, and the entry is gone before close() frees the number for
    // reuse.
    detail::setFdInterest(s, 0, state->interest);
    liveRegistrations.erase(state->registration);
    sockets.erase(s);
    return ::close(s) == 0 ? 0 : failErrno();
}

// Replaces the whole earlier selection. Messages already posted become stale, but reads and
// accepts are armed again, so data or connections still waiting are reported anew. With events 0
// nothing is watched.
int asyncSelect(int s, Handle target, std::uint32_t msg, std::uint32_t events)
{
    SocketState* state = find(s);
    if (!state)
        return fail(WSAENOTSOCK);
    reselect(*state);
    state->target = target;
    state->msg = msg;
    state->events = events;
    state->readArmed = true;
    state->acceptArmed = true;
    state->closePosted = false;
    // A new selection on a connected socket reports that it can send.
    state->writeArmed = state->phase == Phase::connected;
    refresh(s, *state);
    return 0;
}

// Success at once still posts FD_CONNECT when it is selected. WSAEWOULDBLOCK is the usual result
// and means the outcome comes by message; any other failure is final and posts nothing.
int connectSocket(int s, const SockAddrIn& to)
{
    SocketState* state = find(s);
    if (!state)
        return fail(WSAENOTSOCK);
    sockaddr_storage addr;
    const socklen_t len = toSystem(to, addr);
    if (::connect(s, reinterpret_cast<sockaddr*>(&addr), len) == 0) {
        onConnected(*state);
        refresh(s, *state);
        return 0;
    }
    if (errno != EINPROGRESS)
        return failErrno();
    state->phase = Phase::connecting;
    refresh(s, *state);
    return fail(WSAEWOULDBLOCK);
}

int bindSocket(int s, const SockAddrIn& local)
{
    if (!find(s))
        return fail(WSAENOTSOCK);
    sockaddr_storage addr;
    const socklen_t len = toSystem(local, addr);
    return ::bind(s, reinterpret_cast<sockaddr*>(&addr), len) == 0 ? 0 : failErrno();
}

int listenSocket(int s, int backlog)
{
    SocketState* state = find(s);
    if (!state)
        return fail(WSAENOTSOCK);
    if (::listen(s, backlog) != 0)
        return failErrno();
    state->phase = Phase::listening;
    state->acceptArmed = true;
    refresh(s, *state);
    return 0;
}

int acceptSocket(int s, SockAddrIn* peer)
{
    SocketState* state = find(s);
    if (!state)
        return fail(WSAENOTSOCK);
    // Armed before the accept, so a failed accept does not silence the listener; connections left
    // in the queue are reported again because epoll is level-triggered.
    state->acceptArmed = true;
    refresh(s, *state);
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    const int fd = ::accept4(s, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
        return failErrno();
    // The new socket does not take over the listener's selection; it reports nothing until
    // asyncSelect() is called for it.
    SocketState accepted;
    accepted.phase = Phase::connected;
    sockets[fd] = accepted;
    if (peer)
        *peer = fromSystem(reinterpret_cast<sockaddr*>(&addr));
    return fd;
}

int sendSocket(int s, const void* bytes, int count, bool more)
{
    SocketState* state = find(s);
    if (!state)
        return fail(WSAENOTSOCK);
    // MSG_NOSIGNAL makes a send to a gone peer fail with EPIPE instead of raising SIGPIPE.
    return sent(s, *state, ::send(s, bytes, static_cast<std::size_t>(count), MSG_NOSIGNAL | (more ? MSG_MORE : 0)));
}

namespace {
// The outermost hold's state; the thread's own, as its signal mask is.
struct PipeHoldState {
    int depth = 0;
    sigset_t before;
    bool pendingBefore = false;  // a SIGPIPE not of ours, left for its owner
    bool raised = false;         // a file send to a gone peer raised one
};
thread_local PipeHoldState pipeHold;

sigset_t pipeSignal()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    return set;
}
}  // namespace

PeerGoneSignalHold::PeerGoneSignalHold()
{
    // Only the outermost hold touches the signal mask: two nested holds take depth to 2, the inner
    // end brings it to 1 and returns, and the outer end reaches 0 and restores. The depth belongs
    // to the thread, so a hold must end on the thread that began it.
    if (pipeHold.depth++ > 0)
        return;
    const sigset_t pipe = pipeSignal();
    pthread_sigmask(SIG_BLOCK, &pipe, &pipeHold.before);
    sigset_t pending;
    sigpending(&pending);
    pipeHold.pendingBefore = sigismember(&pending, SIGPIPE) == 1;
    pipeHold.raised = false;
}

PeerGoneSignalHold::~PeerGoneSignalHold()
{
    if (--pipeHold.depth > 0)
        return;
    const sigset_t pipe = pipeSignal();
    // The signal is taken while still blocked; restoring the mask first would deliver it, and its
    // default action ends the process. The zero timeout means no waiting if none is pending, and
    // the loop repeats only when another signal interrupts.
    if (pipeHold.raised && !pipeHold.pendingBefore) {
        const timespec now{};
        while (sigtimedwait(&pipe, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &pipeHold.before, nullptr);
}

int sendFileToSocket(int s, int fd, std::int64_t offset, int count)
{
    SocketState* state = find(s);
    if (!state)
        return fail(WSAENOTSOCK);
    // sendfile has no MSG_NOSIGNAL.
    PeerGoneSignalHold hold;
    // sendfile advances this copy and leaves the file's own position alone, so the caller must add
    // the returned count to its offset. At or past the end of the file the result is 0.
    off_t from = offset;
    const ssize_t n = ::sendfile(s, fd, &from, static_cast<std::size_t>(count));
    // EPIPE comes with a SIGPIPE, noted here for the outermost hold to remove, which may be one
    // the caller opened around many sends.
    if (n < 0 && errno == EPIPE)
        pipeHold.raised = true;
    return sent(s, *state, n);
}

int limitUnsent(int s, int bytes)
{
    if (!find(s))
        return fail(WSAENOTSOCK);
    return ::setsockopt(s, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &bytes, sizeof bytes) == 0 ? 0 : failErrno();
}

int recvSocket(int s, void* bytes, int count)
{
    SocketState* state = find(s);
    if (!state)
        return fail(WSAENOTSOCK);
    const ssize_t n = ::recv(s, bytes, static_cast<std::size_t>(count), 0);
    // Armed whether or not the recv succeeded, and after it, so whatever it left unread is
    // reported again.
    if (!state->readArmed) {
        state->readArmed = true;
        refresh(s, *state);
    }
    return n >= 0 ? static_cast<int>(n) : failErrno();
}

namespace {
// getsockname and getpeername share one signature, so the caller passes the one it wants. On
// failure the output is left untouched.
int addressOf(int s, SockAddrIn* out, int (*query)(int, sockaddr*, socklen_t*))
{
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (query(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return failErrno();
    *out = fromSystem(reinterpret_cast<sockaddr*>(&addr));
    return 0;
}
}  // namespace

int getSockName(int s, SockAddrIn* local) { return addressOf(s, local, ::getsockname); }
int getPeerName(int s, SockAddrIn* peer) { return addressOf(s, peer, ::getpeername); }

int setLinger(int s, bool on, int seconds)
{
    linger l{on ? 1 : 0, seconds};
    return ::setsockopt(s, SOL_SOCKET, SO_LINGER, &l, sizeof l) == 0 ? 0 : failErrno();
}

int copyLinger(int from, int to)
{
    linger l{};
    socklen_t size = sizeof l;
    if (::getsockopt(from, SOL_SOCKET, SO_LINGER, &l, &size) != 0)
        return failErrno();
    return ::setsockopt(to, SOL_SOCKET, SO_LINGER, &l, sizeof l) == 0 ? 0 : failErrno();
}

int reuseAddress(int s)
{
    const int on = 1;
    return ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 ? 0 : failErrno();
}

bool parseAddressLiteral(const std::string& text, SockAddrIn& address)
{
    address = SockAddrIn{};
    const std::uint32_t dotted = inetAddr(text);
    // The empty text needs its own test: inetAddr() gives 0 for it, which would pass for the
    // address 0.0.0.0.
    if (!text.empty() && dotted != INADDR_NONE_VALUE) {
        address.family = FAMILY_INET;
        address.addr = dotted;
        return true;
    }
    in6_addr a{};
    if (::inet_pton(AF_INET6, text.c_str(), &a) != 1)
        return false;
    address.family = FAMILY_INET6;
    std::memcpy(address.addr6, &a, sizeof a);
    return true;
}

std::string addressText(const SockAddrIn& address)
{
    if (address.family != FAMILY_INET6)
        return inetNtoa(address.addr);
    char buf[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET6, address.addr6, buf, sizeof buf);
    return buf;
}

// The scope is not compared, and an IPv4 address never equals its IPv6-mapped form, because the
// families differ.
bool sameHost(const SockAddrIn& a, const SockAddrIn& b)
{
    if (a.family != b.family)
        return false;
    return a.family == FAMILY_INET6 ? std::memcmp(a.addr6, b.addr6, sizeof a.addr6) == 0 : a.addr == b.addr;
}

SockAddrIn anyAddress(std::uint16_t family)
{
    SockAddrIn any;
    any.family = family == FAMILY_INET6 ? FAMILY_INET6 : FAMILY_INET;
    return any;
}

std::uint32_t inetAddr(const std::string& text)
{
    if (text.empty())
        return 0;
    in_addr a{};
    // inet_aton also takes shortened forms, so "127.1" gives 127.0.0.1.
    return ::inet_aton(text.c_str(), &a) ? a.s_addr : INADDR_NONE_VALUE;
}

std::string inetNtoa(std::uint32_t addr)
{
    char buf[INET_ADDRSTRLEN] = {};
    in_addr a{};
    a.s_addr = addr;
    ::inet_ntop(AF_INET, &a, buf, sizeof buf);
    return buf;
}

std::uint16_t hostToNetwork16(std::uint16_t v) { return htons(v); }
std::uint16_t networkToHost16(std::uint16_t v) { return ntohs(v); }

}  // namespace platform
