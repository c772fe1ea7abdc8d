#pragma once
// Socket errors are reported with the WinSock numbers the engine's error table uses.
namespace platform {

constexpr int WSAEINVAL = 10022;
constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAENOTSOCK = 10038;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAENOTCONN = 10057;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSAHOST_NOT_FOUND = 11001;

// errno of a socket call → WinSock code (0 stays 0; unknown values become 10000 + errno).
int wsaErrorFromErrno(int err);
// getaddrinfo result → WinSock resolver code.
int wsaErrorFromResolver(int eai);

}  // namespace platform
