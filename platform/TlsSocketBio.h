#pragma once
// An OpenSSL BIO over recvSocket and sendSocket: OpenSSL's own socket BIO would bypass the
// re-arming of the notifications and could raise SIGPIPE.
#include <openssl/bio.h>

#include <cstddef>

namespace platform {

BIO* newSocketBio(int socket);
// While gathering, writes are kept rather than sent, so that many records leave in one send.
void socketBioGather(BIO* bio, bool on);
// Sends what was gathered; false while some is still held (the socket would block, or failed).
bool socketBioFlush(BIO* bio);
std::size_t socketBioHeld(BIO* bio);
// Whether a read through the BIO met the end of the connection.
bool socketBioSawEnd(BIO* bio);
// The WinSock code of the BIO's last failed call, 0 if none.
int socketBioError(BIO* bio);

}  // namespace platform
