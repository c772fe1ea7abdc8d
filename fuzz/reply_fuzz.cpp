// A server that sends anything as its replies: the first bytes are the greeting, the rest the
// replies to the login and the commands after it, then it closes. The engine ends with a
// reply or an error, never a crash or a hang.
#include "engine/NMFtp.h"
#include "engine/PassiveReply.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

namespace {

int listener(std::uint16_t& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        std::abort();
    port = ntohs(address.sin_port);
    return fd;
}

// Serves one connection: all the bytes, then reads until the client leaves, then closes.
void serveOnce(int listening, std::string bytes)
{
    pollfd waiting{listening, POLLIN, 0};
    if (::poll(&waiting, 1, 5000) != 1)
        return;  // the client never came
    const int peer = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0)
        return;
    for (std::size_t sent = 0; sent < bytes.size();) {
        const ssize_t n = ::send(peer, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += std::size_t(n);
    }
    ::shutdown(peer, SHUT_WR);
    char sink[4096];
    pollfd reading{peer, POLLIN, 0};
    while (::poll(&reading, 1, 5000) == 1 && ::recv(peer, sink, sizeof sink, 0) > 0) {
    }
    ::close(peer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static std::uint16_t port = 0;
    static const int listening = listener(port);
    std::thread server(serveOnce, listening, std::string(reinterpret_cast<const char*>(data), size));
    {
        TNMFTP ftp(nullptr);
        ftp.Host = "127.0.0.1";
        ftp.Port = port;
        ftp.UserID = "user";
        ftp.Password = "secret";
        ftp.TimeOut = 2000;
        try {
            ftp.Connect();
            ftp.Transaction("PWD");
            ftp.Transaction("SIZE file");
            ftp.DoCommand("NOOP");
        } catch (const Exception&) {
        }
    }
    server.join();
    const std::string text(reinterpret_cast<const char*>(data), size);
    [[maybe_unused]] const std::int64_t count = TNMFTP::ReplyByteCount(text);
    [[maybe_unused]] const auto extended = ExtendedPassivePort(text);
    [[maybe_unused]] const auto passive = PassiveTargetOf(text);
    return 0;
}
