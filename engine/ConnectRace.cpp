/*
 * Races connection attempts over a list of addresses without blocking. The caller alternates
 * step() with pumping messages; step() starts what is due, and each attempt reports through
 * finish(), either directly from start() or by a later message to its own target. The first
 * success fixes the winner and stops further starts. Its socket leaves through takeWinner(), and
 * the destructor closes the others.
 */
#include "engine/ConnectRace.h"

#include "platform/SocketErrors.h"

#include <algorithm>

using namespace platform;

namespace {
constexpr std::uint32_t WM_ATTEMPT = WM_USER + 1;
}  // namespace

ConnectRace::ConnectRace(std::vector<SockAddrIn> addresses, std::uint16_t port)
    : addresses_(std::move(addresses)), port_(hostToNetwork16(port)), due_(std::chrono::steady_clock::now())
{
    attempts_.reserve(addresses_.size());
}

ConnectRace::~ConnectRace()
{
    for (Attempt& attempt : attempts_)
        close(attempt);
}

void ConnectRace::close(Attempt& attempt)
{
    if (attempt.target)
        destroyTarget(attempt.target);
    if (attempt.socket >= 0)
        closeSocket(attempt.socket);
    // Marks the attempt failed and clears both handles, so closing it again does nothing.
    attempt = Attempt{-1, 0, true};
}

void ConnectRace::step()
{
    // A loop, because an attempt that fails at once makes the next one due at once. One that stays
    // pending moves the due time 250 ms on and ends the loop.
    while (!won() && attempts_.size() < addresses_.size() && std::chrono::steady_clock::now() >= nextStart())
        start();
}

std::chrono::steady_clock::time_point ConnectRace::nextStart() const
{
    if (won() || attempts_.size() >= addresses_.size())
        return std::chrono::steady_clock::time_point::max();
    // Nothing is under way: the next address need not wait. Not now(): a caller comparing it
    // with a now() of its own may take that one first.
    if (std::all_of(attempts_.begin(), attempts_.end(), [](const Attempt& a) { return a.failed; }))
        return std::chrono::steady_clock::time_point{};  // the clock's epoch: always past
    return due_;
}

bool ConnectRace::lost() const
{
    // With no addresses at all this is true from the beginning, as both counts are zero.
    return !won() && attempts_.size() == addresses_.size() &&
           std::all_of(attempts_.begin(), attempts_.end(), [](const Attempt& a) { return a.failed; });
}

void ConnectRace::start()
{
    const std::size_t index = attempts_.size();
    SockAddrIn to = addresses_[index];
    to.port = port_;
    // The entry must exist before anything can fail, since finish() looks it up by index.
    attempts_.push_back({});
    due_ = std::chrono::steady_clock::now() + Stagger;
    const int s = openSocket(to.family);
    if (s < 0) {
        finish(index, lastSocketError(), true);
        return;
    }
    attempts_[index].socket = s;
    attempts_[index].target = createTarget([this, index](const Message& m) {
        if (m.msg == WM_ATTEMPT && selectEvent(m.lParam) == FD_CONNECT)
            finish(index, selectError(m.lParam), false);
    });
    // Asked for before connecting, so that the result cannot come before someone listens for it.
    asyncSelect(s, attempts_[index].target, WM_ATTEMPT, FD_CONNECT);
    if (connectSocket(s, to) == 0)
        finish(index, 0, true);
    else if (lastSocketError() != WSAEWOULDBLOCK)
        finish(index, lastSocketError(), true);
}

void ConnectRace::finish(std::size_t index, int error, bool immediate)
{
    Attempt& attempt = attempts_[index];
    // Ignores a result that comes after this attempt has failed or another has won.
    if (attempt.failed || won())
        return;
    // A later failure reported by message, or a success, sets this back to 0.
    immediateError_ = error && immediate ? error : 0;
    if (error) {
        lastError_ = error;
        close(attempt);
    } else {
        winner_ = static_cast<int>(index);
    }
}

int ConnectRace::takeWinner(SockAddrIn& address)
{
    // Call only after won(): without a winner the index would be -1, far out of range once
    // converted.
    Attempt& attempt = attempts_[static_cast<std::size_t>(winner_)];
    destroyTarget(attempt.target);
    const int s = attempt.socket;
    // Forgets the socket, so the destructor does not close what the caller now owns.
    attempt = Attempt{};
    address = addresses_[static_cast<std::size_t>(winner_)];
    address.port = port_;
    return s;
}
