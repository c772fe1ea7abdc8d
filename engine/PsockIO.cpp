/*
 * Moves bytes between the socket and the streams of a TPowersock, through TLS when a session
 * exists. Callers such as SendBuffer, Read and ReadLn wait in WaitForPeer, which pumps messages
 * until their condition holds. Meanwhile ReadToStream and WriteFromStream handle one chunk per
 * call and post a message when more is to be done; they share Busy, so one chunk is never started
 * inside another. Failures met in a chunk are mostly left in sendError_, streamFault_, tlsFault_
 * or floodReason_ for the waiting caller to raise.
 */
#include "engine/Psock.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

using namespace platform;

namespace {
const char* const CONNECTION_CLOSED = "Connection Closed";
// What a TLS send reads of the file at a time is encrypted next: in pieces that stay in the
// core's cache until then, a GiB cost about 8 % less CPU than in chunks of 1 MiB.
constexpr int TLS_FILE_READ_BYTES = 128 * 1024;
}

std::int64_t TPowersock::Buffered() const { return recvBuffer_->Size(); }

// A TLS fault wins over a flood, and the plain text is used only when neither left a reason.
std::string TPowersock::ClosedReason() const
{
    if (!tlsFault_.empty())
        return tlsFault_;
    return floodReason_.empty() ? CONNECTION_CLOSED : floodReason_;
}

// Returns quietly if no fault is stored. Each fault is cleared before its throw, so that the next
// transfer does not report it again.
void TPowersock::raiseTransferFault()
{
    if (sendError_) {
        const std::uint16_t code = static_cast<std::uint16_t>(sendError_);
        sendError_ = 0;
        const std::string text = ErrorText(code);
        if (OnError)
            OnError(this, code, text);
        throw ESockError(text);
    }
    if (!streamFault_.empty()) {
        const std::string text = std::move(streamFault_);
        streamFault_.clear();
        throw EStreamError(text);
    }
}

// A count of 0 means that bytes ends in NUL and is measured here. Returns only once the queue has
// gone out, or at once without queuing anything if already canceled.
void TPowersock::SendBuffer(const char* bytes, std::uint16_t count)
{
    StatusMessage(4, "Sending Buffer");
    if (Canceled)
        return;
    if (count == 0)
        count = checkedNarrow<std::uint16_t>(std::strlen(bytes));
    sendQueue_->Seek(0, TSeekOrigin::soEnd);
    sendQueue_->WriteBuffer(bytes, count);
    SendDone = false;
    sendError_ = 0;
    postToSelf(WM_WRITEFROMSTREAM);
    // A broken connection ends the wait instead of waiting for a Cancel that never comes.
    WaitForPeer([this] { return SendDone || Canceled || sendError_ || connectionLost(); });
    // What a failed send left must not go out later, ahead of the next command or connection.
    if (!SendDone)
        sendQueue_->Clear();
    // The order decides what the caller hears: a cancel first, then a stored fault, and the closed
    // connection only when nothing more exact is known.
    raiseIfCanceled();
    raiseTransferFault();
    if (!SendDone)
        throw ESockError(ClosedReason());
}

void TPowersock::Write(const std::string& text)
{
    StatusMessage(8, "Write");
    const std::size_t length = std::min<std::size_t>(std::strlen(text.c_str()), MAX_WRITE);
    std::memcpy(TextBuffer, text.data(), length);
    // SendBuffer is called with count 0 and finds the length by this NUL.
    TextBuffer[length] = '\0';
    SendBuffer(TextBuffer, 0);
}

void TPowersock::Writeln(const std::string& text)
{
    StatusMessage(8, "Writeln");
    Write(text + "\r\n");
}

// A count of 0 takes what is buffered without waiting. Otherwise it waits for count bytes: if the
// connection ends with 4 of 10 buffered, this call returns the 4 and the next one throws.
std::string TPowersock::Read(std::uint16_t count)
{
    StatusMessage(8, "Read( " + std::to_string(count) + " )");
    WaitForPeer([this, count] { return count == 0 || Buffered() >= count || Canceled || connectionLost(); });
    raiseIfCanceled();
    std::int64_t available = Buffered();
    if (count > 0 && available == 0)
        throw ESockError(ClosedReason());
    // After a close the bytes still buffered are delivered first, even if fewer.
    const std::int64_t n = count == 0 ? checkedNarrow<std::uint16_t>(available) : std::min<std::int64_t>(count, available);
    std::string result(recvBuffer_->Memory(), static_cast<std::size_t>(n));
    recvBuffer_->Consume(static_cast<std::size_t>(n));
    return result;
}

std::string TPowersock::ReadLn()
{
    StatusMessage(8, "ReadLn");
    const char* lf = nullptr;
    // Each pass searches the buffer afresh, because lf holds only until the buffer changes.
    // Nothing is received between the last pass and the use of lf below.
    WaitForPeer([this, &lf] {
        const std::size_t buffered = static_cast<std::size_t>(Buffered());
        const std::size_t scan = MaxLineLength > 0 ? std::min(buffered, MaxLineLength) : buffered;
        if (scan > 0)
            lf = static_cast<const char*>(std::memchr(recvBuffer_->Memory(), '\n', scan));
        return lf || Canceled || connectionLost() || lineTooLong();
    });
    if (Canceled)
        throw EAbortError("Socket readln aborted");
    if (!lf && lineTooLong())
        throw ESockError("Line longer than " + std::to_string(MaxLineLength) + " bytes");
    std::size_t n;
    // The LF stays part of the line: for "ab\n" lf is at offset 2 and n is 3.
    if (lf)
        n = static_cast<std::size_t>(lf - recvBuffer_->Memory()) + 1;
    else if (Buffered() > 0)
        n = static_cast<std::size_t>(Buffered());  // the last line of a closed connection, without LF
    else
        throw ESockError(ClosedReason());
    std::string line(recvBuffer_->Memory(), n);
    recvBuffer_->Consume(n);
    return line;
}

// Limits silence, not the whole wait: each chunk moved and each TLS step renews heard_. With
// IdleTimeOut at 30000, a chunk after 20 s moves the deadline to 50 s. Zero or less waits without
// a limit.
void TPowersock::WaitForPeer(const std::function<bool()>& done)
{
    heard_ = std::chrono::steady_clock::now();
    while (!done()) {
        if (IdleTimeOut <= 0) {
            waitAndPump();
            continue;
        }
        const auto deadline = heard_ + std::chrono::milliseconds(IdleTimeOut);
        if (std::chrono::steady_clock::now() >= deadline)
            giveUpSilentPeer();
        waitAndPump(deadline);
    }
}

void TPowersock::giveUpSilentPeer()
{
    IdleTimedOut = true;
    // Unsent bytes must not go out ahead of a later command.
    sendQueue_->Clear();
    RequestCloseSocket();
    throw ESockError("Timed out: the server was silent for " + std::to_string(IdleTimeOut) + " ms");
}

std::string TPowersock::Transaction(const std::string& command)
{
    StatusMessage(8, "Transaction");
    ReplyNumber = 0;
    Writeln(command);
    return ReadReplyLine();
}

std::string TPowersock::ReadReplyLine()
{
    // Cleared before the read, so that a failed ReadLn does not leave the number of an earlier
    // reply.
    ReplyNumber = 0;
    LastReply = ReadLn();
    if (!LastReply.empty()) {
        StatusMessage(1, LastReply);
        ReplyNumber = FitReplyNumber(LeadingNumber(LastReply));
    }
    return LastReply;
}

std::int16_t TPowersock::FitReplyNumber(std::int32_t number) { return checkedNarrow<std::int16_t>(number); }

void TPowersock::ReadToStream()
{
    if (Canceled) {
        asyncSelect(Socket, WindowHandle, 0, 0);
        notificationsOff_ = true;
    }
    // While a handshake or shutdown waits for the socket, readiness belongs to that step and not
    // to application data.
    if (inTlsStep())
        return stepTls();
    // A TLS write stopped because it needed input first; now that input may be there, it is tried
    // again.
    if (std::exchange(writeWantsRead_, false))
        postToSelf(WM_WRITEFROMSTREAM);
    if (Busy)
        return;
    Busy = true;
    bool stored = false;
    try {
        stored = receiveChunk();
    } catch (...) {
        Busy = false;
        throw;
    }
    // Released before OnDataReceived, so that a handler which waits for more data can still
    // receive it.
    Busy = false;
    if (stored && OnDataReceived)
        OnDataReceived(this);
    if (stored)
        InputArrived();
}

bool TPowersock::receiveChunk()
{
    StatusMessage(8, "ReadToStream");
    const int n = receiveInto();
    // Checked before the socket error, which says nothing about a stream that failed to store the
    // bytes.
    if (!streamFault_.empty())
        return false;
    if (n < 0 && !tlsFault_.empty()) {
        RequestCloseSocket();
        return false;
    }
    if (n < 0) {
        LastErrorCode = static_cast<std::uint32_t>(lastSocketError());
        // Nothing waiting yet after a full chunk is no error.
        if (LastErrorCode != WSAEWOULDBLOCK && OnError)
            OnError(this, static_cast<std::uint16_t>(LastErrorCode), ErrorText(static_cast<std::uint16_t>(LastErrorCode)));
        return false;
    }
    heard_ = std::chrono::steady_clock::now();
    if (Counting) {
        BytesRecvd += n;
        if (OnPacketRecvd)
            OnPacketRecvd(this);
    }
    if (dropFlood()) {
        RequestCloseSocket();
        return false;
    }
    // Plaintext the TLS session holds announces itself with no notification.
    if (n == readLimit() || (tls_ && tls_->pending() > 0))
        postToSelf(WM_READTOSTREAM);
    return true;
}

// Exactly MaxBuffered bytes still pass, and 0 turns the limit off. The reason is kept for
// ClosedReason, since the buffer is emptied here.
bool TPowersock::dropFlood()
{
    // Only the receive buffer: a captured file grows as large as the server sends.
    if (MaxBuffered == 0 || RecvStream != recvBuffer_.get() || static_cast<std::size_t>(Buffered()) <= MaxBuffered)
        return false;
    recvBuffer_->Clear();
    floodReason_ = "More than " + std::to_string(MaxBuffered) + " unread bytes from the server: connection closed";
    return true;
}

int TPowersock::receiveInto()
{
    try {
        // New bytes go behind the unread ones, wherever the position was left.
        RecvStream->Seek(0, TSeekOrigin::soEnd);
        return RecvStream->WriteFrom(readLimit(), [this](char* bytes, int max) {
            return tls_ ? tlsReceive(bytes, max) : recvSocket(Socket, bytes, max);
        });
    } catch (const Exception& e) {
        streamFault_ = e.Message;  // a full disk must fail the transfer, not vanish
        return -1;
    }
}

void TPowersock::WriteFromStream()
{
    if (inTlsStep())
        return stepTls();
    if (std::exchange(readWantsWrite_, false))
        postToSelf(WM_READTOSTREAM);
    if (Busy)
        return;
    Busy = true;
    try {
        sendChunk();
    } catch (...) {
        Busy = false;
        throw;
    }
    Busy = false;
}

void TPowersock::sendChunk()
{
    StatusMessage(8, "WriteFromStream");
    const std::int64_t size = SendStream->Size();
    const bool pending = StreamMode || size > 0;
    if (!pending || Canceled || SendDone)
        return;
    // A file resumes at the count already sent, while the queue drops sent bytes from its front
    // and so starts at 0.
    const std::int64_t start = StreamMode ? BytesSent : 0;
    SendStream->SetPosition(start);
    int offered = 0;
    int sent = -1;
    // The system copies file to socket itself, one copy of each byte fewer, up to the size
    // the file had at open; what lies beyond (a growing file, one that reports no size) is read.
    // TLS must see every byte: no sendfile under it.
    auto* file = StreamMode && !copyFile_ && !tls_ && start < size ? dynamic_cast<TFileStream*>(SendStream) : nullptr;
    if (file) {
        sent = file->OfferFile(ChunkSize, [&](int fd, std::int64_t offset, int n) {
            offered = n;
            return sendFileToSocket(Socket, fd, offset, n);
        });
        // EINVAL means the system cannot copy this file directly. The flag sends this same chunk
        // by reading below and keeps later chunks on that path.
        copyFile_ = sent < 0 && lastSocketError() == WSAEINVAL;
    }
    if (!file || copyFile_)
        sent = SendStream->ReadTo(tls_ ? std::min(ChunkSize, TLS_FILE_READ_BYTES) : ChunkSize, [&](const char* bytes, int n) {
            offered = n;
            // A file goes out in many chunks; all but its last may be gathered into larger segments.
            return tls_ ? tlsSend(bytes, n) : sendSocket(Socket, bytes, n, StreamMode && start + n < size);
        });
    if (offered <= 0 && StreamMode)
        return fileEnded();
    if (offered <= 0 || sent == 0) {
        streamFault_ = "Stream read error";
        return;
    }
    if (sent < 0 && !tlsFault_.empty()) {
        RequestCloseSocket();
        return;
    }
    if (sent < 0) {
        LastErrorCode = static_cast<std::uint32_t>(lastSocketError());
        SendStream->SetPosition(0);
        // A full socket is no fault: nothing was consumed or counted, so the next call offers the
        // same bytes again.
        if (LastErrorCode != WSAEWOULDBLOCK)
            sendError_ = static_cast<int>(LastErrorCode);
        return;
    }
    // A queue of 5000 bytes with 2000 sent keeps 3000 and posts for the next chunk. A file is not
    // finished here even at its size, but when a read finds no more bytes.
    if (!StreamMode && sent >= size) {
        sendQueue_->Clear();
        SendDone = true;
    } else {
        if (!StreamMode)
            sendQueue_->Consume(static_cast<std::size_t>(sent));
        postToSelf(WM_WRITEFROMSTREAM);
    }
    heard_ = std::chrono::steady_clock::now();
    BytesSent += sent;
    if (Counting && OnPacketSent)
        OnPacketSent(this);
}

// Fewer bytes than announced is a fault; a file that grew is accepted and BytesTotal raised to
// what went out.
void TPowersock::fileEnded()
{
    if (BytesSent < BytesTotal) {
        streamFault_ = "The file ended after " + std::to_string(BytesSent) + " of its " + std::to_string(BytesTotal) + " bytes";
        return;
    }
    BytesTotal = BytesSent;
    SendDone = true;
}

// With a limit on the receive buffer, one read stays within CHUNK_SIZE, so the buffer passes
// MaxBuffered by one such chunk at most before dropFlood sees it.
int TPowersock::readLimit() const
{
    return MaxBuffered > 0 && RecvStream == recvBuffer_.get() ? std::min(ChunkSize, CHUNK_SIZE) : ChunkSize;
}

// Reads at most ten digits, which cannot overflow the 64-bit value: "220 Ready" gives 220. No
// leading digit, or a value above INT32_MAX, gives 0.
std::int32_t LeadingNumber(const std::string& text)
{
    std::int64_t value = 0;
    for (std::size_t i = 0; i < text.size() && i < 10 && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10 + (text[i] - '0');
    return value > INT32_MAX ? 0 : static_cast<std::int32_t>(value);
}

// Fields count from 1: in "a,b,c" field 2 is "b". A field that does not exist gives an empty
// string.
std::string NthField(const std::string& text, char delimiter, std::int32_t n)
{
    std::string result;
    std::int32_t k = 0;
    for (char c : text) {
        if (c == delimiter) {
            if (++k == n)
                break;
        } else if (k == n - 1) {
            result += c;
        }
    }
    return result;
}
