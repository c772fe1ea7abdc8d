#include "engine/Psock.h"

#include <stdexcept>

using namespace platform;

namespace {
constexpr int PEER_CLOSURE_BOUND_MS = 2000;

bool waiting(TlsStatus status) { return status == TlsStatus::WantRead || status == TlsStatus::WantWrite; }
}  // namespace

void TPowersock::StartTls(const TlsClientContext& context, const std::string& host, const TPowersock* resumeFrom)
{
    tlsFault_.clear();
    tlsClosure_ = TlsStatus::Done;
    try {
        tls_ = std::make_unique<TlsSession>(context, Socket, host);
    } catch (const std::runtime_error& e) {
        throw ESockError(e.what());
    }
    if (resumeFrom && resumeFrom->tls_)
        tls_->resumeFrom(*resumeFrom->tls_);
    if (runTlsStep([this] { return tls_->handshake(); }) == TlsStatus::Done)
        return;
    const bool canceled = Canceled;
    if (tlsFault_.empty())
        tlsFault_ = "TLS handshake: the connection has ended";
    const std::string text = canceled ? "TLS handshake canceled" : tlsFault_;
    if (tls_)
        RequestCloseSocket();
    throw ESockError(text);
}

TlsStatus TPowersock::runTlsStep(const std::function<TlsStatus()>& step)
{
    tlsStep_ = step;
    tlsStepStatus_ = step();
    if (tlsStepStatus_ == TlsStatus::Error)
        failTls(tls_->errorText());
    try {
        WaitForPeer([this] { return !waiting(tlsStepStatus_) || Canceled || !tls_; });
    } catch (...) {
        tlsStep_ = nullptr;
        throw;
    }
    tlsStep_ = nullptr;
    return tls_ ? tlsStepStatus_ : TlsStatus::Error;
}

bool TPowersock::inTlsStep() const { return tlsStep_ && waiting(tlsStepStatus_); }

void TPowersock::stepTls()
{
    if (!tls_ || !waiting(tlsStepStatus_))
        return;
    tlsStepStatus_ = tlsStep_();
    heard_ = std::chrono::steady_clock::now();
    if (tlsStepStatus_ == TlsStatus::Error || tlsStepStatus_ == TlsStatus::Cut || tlsStepStatus_ == TlsStatus::Closed)
        failTls(tls_->errorText().empty() ? "TLS: the connection has ended" : tls_->errorText());
}

void TPowersock::failTls(const std::string& text)
{
    tlsFault_ = text;
    RequestCloseSocket();
}

void TPowersock::dropTls()
{
    tls_.reset();
    readWantsWrite_ = writeWantsRead_ = false;
}

int TPowersock::tlsReceive(char* bytes, int max)
{
    // After the end a session answers with errors that would hide how the stream ended.
    if (tlsClosure_ != TlsStatus::Done)
        return 0;
    int done = 0;
    switch (const TlsStatus status = tls_->read(bytes, max, done)) {
    case TlsStatus::Done:
        return done;
    case TlsStatus::WantWrite:
        readWantsWrite_ = true;
        return -1;
    case TlsStatus::WantRead:
        return -1;  // the socket would block, and lastSocketError() says so
    case TlsStatus::Closed:
    case TlsStatus::Cut:
        tlsClosure_ = status;
        // Nothing follows a close_notify, whether or not the peer shuts the socket.
        if (status == TlsStatus::Closed)
            Connected = false;
        return 0;
    case TlsStatus::Error:
        break;
    }
    tlsFault_ = tls_->errorText();
    return -1;
}

int TPowersock::tlsSend(const char* bytes, int count)
{
    int done = 0;
    switch (tls_->write(bytes, count, done)) {
    case TlsStatus::Done:
        return done;
    case TlsStatus::WantRead:
        writeWantsRead_ = true;
        return -1;
    case TlsStatus::WantWrite:
        return -1;
    default:
        break;
    }
    tlsFault_ = tls_->errorText();
    return -1;
}

bool TPowersock::closeTls()
{
    if (!tls_ || Canceled || tlsClosure_ == TlsStatus::Cut || !tlsFault_.empty())
        return false;
    try {
        if (runTlsStep([this] { return tls_->shutdown(); }) != TlsStatus::Done)
            return false;
    } catch (const ESockError&) {
        return false;
    }
    awaitPeerClosure();
    return true;
}

// Bytes still unread at the close (a TLS 1.3 ticket the server sent late) would make the
// system reset the connection, and the server could lose the close_notify with it. The
// server answers close_notify with its own or its close; one that does neither is not
// waited for long.
void TPowersock::awaitPeerClosure()
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(PEER_CLOSURE_BOUND_MS);
    while (Connected && tlsClosure_ == TlsStatus::Done && !Canceled && std::chrono::steady_clock::now() < deadline)
        waitAndPump(deadline);
    drainOnClose();
}
