/*
 * Turns a plain control connection into a TLS one and extends that protection to the data
 * connections. negotiateAuth asks the server for TLS, secureControl runs the handshake, and
 * judgeCertificate settles what to do with a certificate that did not verify. protectData then has
 * the server agree to protected transfers, and secureData runs a handshake on a data connection
 * that is already open. trustedByUser_ and protectedData_ carry those results to the later steps,
 * and a refusal leaves as an exception.
 */
#include "engine/NMFtp.h"

#include "platform/TrustStore.h"

#include <stdexcept>

using namespace platform;

namespace {
std::string withoutLineEnd(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}
}  // namespace

std::string TNMFTP::SecurityText() const
{
    const TlsSession* session = Tls();
    if (!session)
        return "Not encrypted";
    return session->version() + ", " + session->cipher() +
           (trustedByUser_ ? ", certificate trusted by the user" : ", certificate verified");
}

void TNMFTP::negotiateAuth()
{
    StatusMessage(1, "AUTH TLS");
    exchange("AUTH TLS");
    // Only 234 leads to the handshake; another positive code, such as 200, takes the refusal path
    // below.
    if (isReply(LastReply) && ReplyNumber == 234) {
        // Nothing may come between the reply and the handshake: such bytes were put there by
        // someone on the way, to be read as the server's once the session runs.
        if (Buffered() > 0) {
            dropConnection();
            throw ESockError("Bytes after the 234 reply to AUTH TLS, before the TLS handshake: connection closed");
        }
        secureControl();
        return;
    }
    const std::string reply = withoutLineEnd(LastReply);
    if (Security == TFtpSecurity::ExplicitRequired)
        throw FTPException("The server refused AUTH TLS (" + reply + "); the login was not sent in the clear");
    // Stays false when there is no handler or the handler leaves it alone, so going on in the
    // clear takes an explicit yes.
    bool proceed = false;
    if (OnUnencrypted)
        OnUnencrypted(reply, proceed);
    if (!proceed)
        throw FTPException("The server refused AUTH TLS (" + reply + "); not continued without encryption");
    StatusMessage(1, "Not encrypted: the server refused AUTH TLS");
}

void TNMFTP::secureControl()
{
    // The context is kept once made, because secureData hands the same one to the data
    // connections. The version limits are applied again at each handshake.
    if (!tlsContext_) {
        try {
            tlsContext_ = std::make_unique<TlsClientContext>();
        } catch (const std::runtime_error& e) {
            dropConnection();
            throw ESockError(e.what());
        }
    }
    if (!tlsContext_->setVersions(TlsLowest, TlsHighest)) {
        dropConnection();
        throw ESockError("TLS: the versions asked for cannot be used");
    }
    StatusMessage(1, "TLS handshake");
    StartTls(*tlsContext_, Host);
    // StartTls can return with an unverified certificate. judgeCertificate returns normally only
    // if it is accepted, and otherwise throws with the connection dropped.
    if (!Tls()->verified())
        judgeCertificate();
    StatusMessage(1, "Encrypted: " + SecurityText());
}

void TNMFTP::judgeCertificate()
{
    const TlsCertificate certificate = Tls()->peerCertificate();
    TrustStore store = TrustFile.empty() ? TrustStore() : TrustStore(TrustFile);
    const auto port = static_cast<std::uint16_t>(Port);
    const std::string place = Host + ":" + std::to_string(port);
    switch (store.lookup(Host, port, certificate.fingerprint)) {
    case TrustAnswer::Trusted:
        trustedByUser_ = true;
        return;
    // A changed certificate is refused without asking OnUnverifiedCertificate; only an unknown one
    // gets that far.
    case TrustAnswer::Changed:
        dropConnection();
        throw ESockError("WARNING: " + place + " shows another certificate than the one you trusted; someone may be " +
                         "listening in. Connection refused.\n" + certificate.describe());
    case TrustAnswer::Unknown:
        break;
    }
    TTrustAnswer answer = TTrustAnswer::Refuse;
    if (OnUnverifiedCertificate)
        OnUnverifiedCertificate(certificate, answer);
    if (answer == TTrustAnswer::Refuse) {
        dropConnection();
        throw ESockError("The certificate of " + place + " could not be verified (" + certificate.problems +
                         "): connection refused");
    }
    // Only TrustAlways writes to the store. If saving fails, the connection still goes on, with
    // the certificate accepted this once.
    if (answer == TTrustAnswer::TrustAlways && !store.trust(Host, port, certificate.fingerprint))
        StatusMessage(1, "The certificate is trusted for this connection only: " + store.error());
    trustedByUser_ = true;
}

void TNMFTP::protectData()
{
    // The order matters: PBSZ has to come before PROT. protectedData_ is set only after both are
    // accepted.
    for (const char* command : {"PBSZ 0", "PROT P"}) {
        StatusMessage(1, command);
        exchange(command);
        if (failed(300, 599))
            throw FTPException("The server refused to protect the data connections: " + withoutLineEnd(LastReply));
    }
    protectedData_ = true;
}

void TNMFTP::secureData()
{
    if (!protectedData_ || !Encrypted())
        return;
    TPowersock& data = *DataSocket;
    try {
        data.StartTls(*tlsContext_, Host, this);
    } catch (const ESockError& e) {
        throw ESockError("Data connection: " + e.Message);
    }
    // Tls() below is the control connection's session, the reference this one is compared with.
    const TlsSession& session = *data.Tls();
    // Whoever took the connection over in between would show a certificate of their own.
    if (!session.samePeerCertificate(*Tls())) {
        data.CloseData(false);
        throw ESockError("Data connection refused: its certificate is not the control connection's");
    }
    (session.resumed() ? ResumedDataHandshakes : FullDataHandshakes)++;
    std::string how = session.resumed() ? ", session resumed" : ", full handshake";
    // Servers that require the control connection's session refuse such a data connection.
    if (!session.resumed() && session.offeredResumption())
        how += ": the server no longer resumes the control connection's TLS session (it expires while the "
               "connection is idle); if the server refuses this transfer, connect again";
    StatusMessage(1, "Data connection: " + session.version() + how);
}

bool TNMFTP::tlsComplete(std::int64_t arrived, std::int64_t announced) const
{
    // Without a TLS closure only a matching size proves the data whole: 1000 of 1000 bytes passes,
    // 999 does not. An announced 0 means unknown and fails, so a listing, which passes 0, depends
    // on the closure.
    if (!protectedData_ || !DataSocket || DataSocket->TlsClosed())
        return true;
    return announced > 0 && arrived == announced;
}
