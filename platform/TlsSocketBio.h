#pragma once
// An OpenSSL BIO over recvSocket and sendSocket: OpenSSL's own socket BIO would bypass the
// re-arming of the notifications and could raise SIGPIPE.
#include <openssl/bio.h>

namespace platform {

BIO* newSocketBio(int socket);
// Whether a read through the BIO met the end of the connection.
bool socketBioSawEnd(BIO* bio);
// The WinSock code of the BIO's last failed call, 0 if none.
int socketBioError(BIO* bio);

}  // namespace platform
