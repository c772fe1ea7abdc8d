#pragma once
// The server refused TLS where it was asked for only if offered: whether to go on with the
// password and the files unencrypted. Nothing goes on in the clear without this answer.
#include <QString>

// reply is the server's answer to AUTH TLS. offerRemember shows "remember for this site";
// remember tells whether it was ticked with the answer to go on.
bool askContinueUnencrypted(const QString& place, const QString& reply, bool offerRemember, bool& remember);
