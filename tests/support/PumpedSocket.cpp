#include "tests/support/PumpedSocket.h"

#include "platform/MessageQueue.h"
#include "platform/SocketErrors.h"

#include <stdexcept>

namespace tolvex::test {
namespace {

using platform::TlsStatus;
constexpr std::uint32_t kSocketMessage = platform::WM_USER + 7;

bool wantsMore(TlsStatus status) { return status == TlsStatus::WantRead || status == TlsStatus::WantWrite; }

}  // namespace

PumpedSocket::PumpedSocket(std::uint16_t port)
{
    target_ = platform::createTarget([this](const platform::Message& m) {
        if (m.msg != kSocketMessage)
            return;
        ++notifications_;
        if (platform::selectEvent(m.lParam) == platform::FD_CONNECT) {
            connected_ = true;
            connectError_ = platform::selectError(m.lParam);
        }
    });
    fd_ = platform::openSocket();
    platform::SockAddrIn to;
    to.family = 2;
    to.port = platform::hostToNetwork16(port);
    to.addr = platform::inetAddr("127.0.0.1");
    // Asked for before connecting, so that the FD_CONNECT notification has a target when it comes.
    platform::asyncSelect(fd_, target_, kSocketMessage, platform::FD_ALL_EVENTS);
    if (platform::connectSocket(fd_, to) != 0 && platform::lastSocketError() != platform::WSAEWOULDBLOCK)
        throw std::runtime_error("cannot connect to port " + std::to_string(port));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Other notifications may come first, so the wait repeats until the handler has seen
    // FD_CONNECT. It ends early when awaitNotification reports that the deadline has passed.
    while (!connected_ && awaitNotification(deadline)) {
    }
    if (!connected_ || connectError_ != 0)
        throw std::runtime_error("no connection to port " + std::to_string(port) + ", error " +
                                 std::to_string(connectError_));
}

PumpedSocket::~PumpedSocket()
{
    // The handler holds this object's address, so the target must be gone before the members are.
    platform::closeSocket(fd_);
    platform::destroyTarget(target_);
}

bool PumpedSocket::awaitNotification(std::chrono::steady_clock::time_point deadline)
{
    // Compared with the count on entry, so only a notification handled during this call ends the
    // wait.
    const int seen = notifications_;
    while (notifications_ == seen && std::chrono::steady_clock::now() < deadline)
        platform::waitAndPump(deadline);
    return notifications_ != seen;
}

TlsStatus PumpedSocket::drive(const std::function<TlsStatus()>& step, std::chrono::milliseconds limit)
{
    // One deadline covers all rounds of the step, not each wait. The step runs at least once, even
    // with a limit of zero.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    TlsStatus status = step();
    while (wantsMore(status) && awaitNotification(deadline))
        status = step();
    return status;
}

std::string PumpedSocket::readToEnd(platform::TlsSession& session, TlsStatus& status)
{
    std::string data;
    char buffer[16384];
    do {
        int got = 0;
        status = drive([&] { return session.read(buffer, sizeof buffer, got); });
        // Appended before the status is tested, so bytes delivered together with the final status
        // are kept.
        data.append(buffer, static_cast<std::size_t>(got));
    } while (status == TlsStatus::Done);
    return data;
}

TlsStatus PumpedSocket::writeAll(platform::TlsSession& session, const std::string& bytes)
{
    std::size_t offset = 0;
    TlsStatus status = TlsStatus::Done;
    while (offset < bytes.size() && status == TlsStatus::Done) {
        int sent = 0;
        status = drive([&] {
            return session.write(bytes.data() + offset, static_cast<int>(bytes.size() - offset), sent);
        });
        // sent may be less than what was offered: if 4 of 10 bytes went, the next write starts at
        // offset 4 with 6 left. While drive repeats a write, offset is unchanged and the session
        // sees the same arguments.
        offset += static_cast<std::size_t>(sent);
    }
    return status;
}

std::string PumpedSocket::readReply(platform::TlsSession* session)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto replyEnd = [&]() -> std::size_t {
        std::size_t start = 0;
        for (std::size_t end; (end = unread_.find("\r\n", start)) != std::string::npos; start = end + 2) {
            // A hyphen after the code means that more lines follow. In "220-Hi\r\n220 Ready\r\n"
            // the first line has '-' at index 3, the next starts at 8 and has a space at 11, so
            // the reply ends at 19.
            if (end - start >= 4 && unread_[start + 3] == ' ')
                return end + 2;
        }
        return 0;
    };
    std::size_t end = 0;
    while ((end = replyEnd()) == 0) {
        char buffer[4096];
        int n = 0;
        if (session != nullptr) {
            if (drive([&] { return session->read(buffer, sizeof buffer, n); }) != TlsStatus::Done)
                break;
        } else if ((n = platform::recvSocket(fd_, buffer, sizeof buffer)) <= 0) {
            // 0 means that the peer closed the connection. WSAEWOULDBLOCK just means nothing has
            // come yet, so it waits and reads again until the deadline; other errors end the
            // reply.
            if (n == 0 || platform::lastSocketError() != platform::WSAEWOULDBLOCK || !awaitNotification(deadline))
                break;
            continue;
        }
        unread_.append(buffer, static_cast<std::size_t>(n));
    }
    // Without a complete reply end is 0, and whatever has arrived is handed over, possibly an
    // empty string.
    const std::string reply = unread_.substr(0, end != 0 ? end : unread_.size());
    unread_.erase(0, reply.size());
    return reply;
}

void PumpedSocket::sendLine(const std::string& line, platform::TlsSession* session)
{
    const std::string bytes = line + "\r\n";
    // In the clear the whole line must go in a single send, and a partial one counts as failure.
    // writeAll carries on after partial writes.
    const bool sent = session != nullptr
                          ? writeAll(*session, bytes) == TlsStatus::Done
                          : platform::sendSocket(fd_, bytes.data(), static_cast<int>(bytes.size())) ==
                                static_cast<int>(bytes.size());
    if (!sent)
        throw std::runtime_error("cannot send " + line);
}

}  // namespace tolvex::test
