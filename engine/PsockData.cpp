#include "engine/Psock.h"

#include "platform/TextLineEnds.h"

#include <cstdio>
#include <optional>

using namespace platform;

namespace {
// Unsent bytes a file send keeps queued. Far more (the socket's own bound grows to MiBs)
// leaves the sending to the receiver's acknowledgements, on the receiver's time: on a fast
// link that receiver is what holds the transfer back.
constexpr int FILE_UNSENT_LIMIT = 32 * 1024;
// A TLS send hands over a whole gather of records: below that bound every gather went out in
// pieces, each after one more wake-up (half the sends and waits).
constexpr int TLS_FILE_UNSENT_LIMIT = 2 * static_cast<int>(TlsSession::GATHER_BYTES);
}  // namespace

void TPowersock::Listen(bool replyMode)
{
    StatusMessage(8, "Listening");
    AsyncDone = false;
    const auto family = static_cast<std::uint16_t>(socketFamily(Socket));
    const auto wanted = checkedNarrow<std::uint16_t>(Port);
    if (wanted != 0) {
        if (listenAt(family, wanted, replyMode))
            return;
        // Taken meanwhile, or bound as well by a socket that listened first, which reuse
        // allows: a bound socket binds no more, so a fresh one takes any free port.
        const std::uint16_t tried = Socket;
        armSocket(family);
        copyLinger(tried, Socket);
        closeSocket(tried);
    }
    listenAt(family, 0, replyMode);
}

bool TPowersock::listenAt(std::uint16_t family, std::uint16_t port, bool replyMode)
{
    SockAddr = anyAddress(family);
    SockAddr.port = hostToNetwork16(port);
    // A connection accepted here that closes first leaves TIME_WAIT on this port; marked,
    // it lets the port be bound again at once.
    reuseAddress(Socket);
    const bool bound = bindSocket(Socket, SockAddr) == 0;
    asyncSelect(Socket, WindowHandle, replyMode ? WM_ASYNCREPLY : WM_ASYNCSELECT, FD_ACCEPT);
    return listenSocket(Socket, 1) == 0 && bound;
}

std::uint16_t TPowersock::Accept()
{
    WaitForPeer([this] { return AsyncDone || Canceled; });
    if (Canceled)
        throw ESockError("Accepting Canceled");
    if (!Succeeded)
        throw ESockError("Error creating Data Connection");
    StatusMessage(4, "Accepting");
    SockAddrIn peer;
    const std::uint16_t handle = checkedNarrow<std::uint16_t>(acceptSocket(Socket, &peer));
    SockAddr = peer;
    return handle;
}

void TPowersock::AdoptAccepted(std::uint16_t accepted)
{
    const std::uint16_t listening = Socket;
    Socket = accepted;
    closeSocket(listening);
    notificationsOff_ = false;
    asyncSelect(Socket, WindowHandle, WM_ASYNCSELECT, FD_ALL_EVENTS);
}

void TPowersock::RefuseAccepted(std::uint16_t accepted)
{
    closeSocket(accepted);
    AsyncDone = false;
    Connected = false;
}

void TPowersock::HoldReading() { asyncSelect(Socket, WindowHandle, WM_ASYNCSELECT, FD_WRITE); }

void TPowersock::ResumeReading()
{
    asyncSelect(Socket, WindowHandle, WM_ASYNCSELECT, FD_ALL_EVENTS);
    postToSelf(WM_READTOSTREAM);
}

void TPowersock::CloseData(bool finishSending)
{
    // A reset could overtake the close_notify.
    if (closeTls() || finishSending)
        setLinger(Socket, false, 0);
    RequestCloseSocket();
}

std::string TPowersock::GetLocalAddressText()
{
    SockAddrIn local;
    getSockName(Socket, &local);
    std::string text = inetNtoa(local.addr);
    for (char& c : text)
        if (c == '.')
            c = ',';
    return text;
}

std::uint16_t TPowersock::LocalPort() const
{
    SockAddrIn local;
    return getSockName(Socket, &local) == 0 ? networkToHost16(local.port) : 0;
}

std::string TPowersock::GetLocalPortText()
{
    const unsigned p = LocalPort();
    char text[16];
    std::snprintf(text, sizeof text, ",%u,%u", p / 256, p % 256);
    return text;
}

namespace {

// While a file transfer runs, the file stands in for the queue or the buffer; the
// component gets its own stream back however the transfer ends.
class StreamedFile {
public:
    StreamedFile(TPowersock& sock, TStream*& slot, TStream& file) : sock_(sock), slot_(slot), saved_(slot)
    {
        sock_.Counting = true;
        sock_.StreamMode = true;
        slot_ = &file;
    }
    ~StreamedFile()
    {
        slot_ = saved_;
        sock_.Counting = false;
        sock_.StreamMode = false;
    }
    StreamedFile(const StreamedFile&) = delete;
    StreamedFile& operator=(const StreamedFile&) = delete;

private:
    TPowersock& sock_;
    TStream*& slot_;
    TStream* saved_;
};

}  // namespace

void TPowersock::raiseIfCanceled()
{
    if (Canceled) {
        Canceled = false;
        throw EAbortError("Socket send aborted");
    }
}

void TPowersock::SendFile(const std::string& fileName, std::int64_t offset)
{
    StatusMessage(8, "SendFile");
    TFileStream file(fileName, fmOpenRead);
    std::optional<TTextSendStream> text;
    if (TextLineEnds)
        text.emplace(file);
    TStream& source = text ? static_cast<TStream&>(*text) : file;
    {
        StreamedFile streamed(*this, SendStream, source);
        PeerGoneSignalHold peerGone;
        limitUnsent(Socket, tls_ ? TLS_FILE_UNSENT_LIMIT : FILE_UNSENT_LIMIT);
        SendDone = false;
        sendError_ = 0;
        streamFault_.clear();
        BytesSent = offset;
        BytesTotal = source.Size();
        source.SetPosition(offset);
        postToSelf(WM_WRITEFROMSTREAM);
        // A broken connection ends the transfer: what the server has is not the file.
        WaitForPeer([this] { return SendDone || Canceled || sendError_ || !streamFault_.empty() || connectionLost(); });
    }
    raiseIfCanceled();
    if (!SendDone) {
        raiseTransferFault();
        throw ESockError(ClosedReason());
    }
}

std::int64_t TPowersock::CaptureFile(const std::string& fileName, CaptureMode mode)
{
    StatusMessage(8, "CaptureFile");
    std::unique_ptr<TFileStream> file;
    if (mode == CaptureMode::append) {
        file = std::make_unique<TFileStream>(fileName, fmOpenReadWrite);
        file->Seek(0, TSeekOrigin::soEnd);
    } else {
        file = std::make_unique<TFileStream>(fileName, fmCreate);
    }
    std::optional<TTextCaptureStream> text;
    if (TextLineEnds)
        text.emplace(*file);
    TStream& sink = text ? static_cast<TStream&>(*text) : *file;
    const std::int64_t start = sink.Position();
    {
        StreamedFile streamed(*this, RecvStream, sink);
        BytesRecvd = 0;
        streamFault_.clear();
        if (recvBuffer_->Size() > 0) {
            sink.WriteBuffer(recvBuffer_->Memory(), recvBuffer_->Size());
            BytesRecvd = recvBuffer_->Size();
            recvBuffer_->Clear();
        }
        WaitForPeer([this] { return !Connected || Canceled || !streamFault_.empty(); });
    }
    // The file holds back its last block; what the disk refuses is a failed transfer.
    bool flushed = true;
    try {
        if (text)
            text->Finish();
        file->Flush();
    } catch (const EWriteError&) {
        flushed = false;
    }
    raiseIfCanceled();
    raiseTransferFault();
    if (!flushed)
        throw EWriteError(fileName);
    return sink.Position() - start;
}
