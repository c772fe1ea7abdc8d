#pragma once
// TPowersock: one TCP connection whose operations look blocking to their caller while
// the message pump keeps running inside every wait.
#include "platform/AsyncSocket.h"
#include "platform/Component.h"
#include "platform/Exceptions.h"
#include "platform/HostLookup.h"
#include "platform/MessageQueue.h"
#include "platform/SocketErrors.h"
#include "platform/Streams.h"
#include "platform/TlsSession.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class ESockError : public Exception {
public:
    using Exception::Exception;
    ESockError(std::string message, std::uint16_t code) : Exception(std::move(message)), Code(code) {}
    // The socket's own error behind the text (WinSock numbers); 0 when there was none.
    std::uint16_t Code = 0;
};

class EAbortError : public ESockError {
public:
    using ESockError::ESockError;
};

using TNotifyEvent = std::function<void(TComponent* Sender)>;
using THandlerEvent = std::function<void(bool& Handled)>;
using TOnErrorEvent = std::function<void(TComponent* Sender, std::uint16_t Errno, const std::string& Errmsg)>;
using TOnHostResolved = std::function<void(TComponent* Sender)>;
using TOnStatus = std::function<void(TComponent* Sender, const std::string& Status)>;

constexpr std::uint32_t WM_ASYNCSELECT = 1125;
constexpr std::uint32_t WM_ASYNCREPLY = 1126;
constexpr std::uint32_t WM_WRITEFROMSTREAM = 1127;
constexpr std::uint32_t WM_READTOSTREAM = 1128;

constexpr std::uint16_t NO_SOCKET = 65535;
constexpr int CHUNK_SIZE = 16383;
constexpr std::size_t MAX_WRITE = 16384;  // Write sends no more of a text

// A timer whose tick arrives through the message queue of the one thread.
class TThreadTimer : public TComponent {
public:
    explicit TThreadTimer(TComponent* Owner);
    ~TThreadTimer() override;

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool value);
    std::uint32_t Interval() const { return interval_; }
    void SetInterval(std::uint32_t value);
    const TNotifyEvent& OnTimer() const { return onTimer_; }
    void SetOnTimer(TNotifyEvent handler);

    void UpdateTimer();
    void Timer();

private:
    void WndProc(const platform::Message& message);

    bool enabled_ = true;
    std::uint32_t interval_ = 1000;
    TNotifyEvent onTimer_;
    platform::Handle window_ = 0;
};

class TPowersock : public TComponent {
public:
    explicit TPowersock(TComponent* Owner);
    ~TPowersock() override;

    // Published properties.
    std::string Host;
    std::int32_t Port = 0;
    std::int32_t TimeOut = 0;
    // Milliseconds without a byte in or out after which a wait for the peer (a reply, the
    // data connection, the next chunk) gives up and closes the connection; 0: none.
    std::int32_t IdleTimeOut = 0;
    std::int32_t ReportLevel = 0;
    std::string Proxy;
    std::int32_t ProxyPort = 0;

    TNotifyEvent OnDataReceived;
    TNotifyEvent OnAccept;
    TNotifyEvent OnConnect;
    TNotifyEvent OnDisconnect;
    TOnErrorEvent OnError;
    THandlerEvent OnInvalidHost;
    TOnHostResolved OnHostResolved;
    THandlerEvent OnConnectionRequired;
    TOnStatus OnStatus;
    // The protocol's status texts (level 1: commands, replies, the notes on TLS and the data
    // connections), whatever ReportLevel lets through to OnStatus: for a log. The socket's own
    // steps (reads, writes, timers) are not among them.
    TOnStatus OnTrace;
    TNotifyEvent OnConnectionFailed;
    TNotifyEvent OnPacketRecvd;
    TNotifyEvent OnPacketSent;

    // State. Byte counters are 64-bit: a 32-bit offset would corrupt files over 2 GiB.
    bool Counting = false;
    bool Busy = false;
    std::int64_t BytesSent = 0;
    bool Canceled = false;
    bool Destroying = false;
    std::uint32_t LastErrorCode = 0;
    std::string LastStatus;
    char TextBuffer[16385] = {};
    TThreadTimer* TimeOutTimer = nullptr;
    TStream* SendStream = nullptr;  // the send queue, or the file during SendFile
    bool Succeeded = false;
    bool TimedOut = false;
    bool IdleTimedOut = false;  // a wait gave up on a silent peer and closed the connection
    std::int64_t BytesTotal = 0;
    std::int64_t BytesRecvd = 0;
    bool AsyncDone = false;
    platform::SockAddrIn SockAddr;
    std::string LastReply;
    std::int16_t ReplyNumber = 0;
    bool SendDone = false;
    bool StreamMode = false;
    std::uint16_t Socket = NO_SOCKET;
    platform::Handle WindowHandle = 0;
    TStream* RecvStream = nullptr;  // the receive buffer, or the file during CaptureFile
    bool Connected = false;
    // The peer closed or reset the connection (its close event came), not this side; Connect clears it.
    bool ClosedByPeer = false;
    std::size_t MaxLineLength = 0;  // 0: no bound
    // Unread bytes the receive buffer may hold; past it the connection is closed. 0: no bound.
    std::size_t MaxBuffered = 0;
    // The most bytes one received or sent chunk holds; OnPacketRecvd and OnPacketSent fire
    // per chunk, and the pump runs between chunks.
    std::int32_t ChunkSize = CHUNK_SIZE;
    // Text mode: SendFile sends each line end as CR LF, CaptureFile stores CR LF as LF.
    bool TextLineEnds = false;

    // Live components; the platform needs no start-up, so this only counts.
    static inline std::atomic<int> InitCount = 0;  // components may live on worker threads

    // Connection.
    virtual std::uint16_t Accept();
    virtual void Connect();
    // Connects to an address without a look-up; the wait is one for the peer, bounded by
    // IdleTimeOut rather than TimeOut.
    void ConnectTo(const platform::SockAddrIn& to, std::uint16_t port);
    // The socket takes addresses of this family (FAMILY_INET or FAMILY_INET6) from now on.
    void UseFamily(std::uint16_t family);
    virtual void Disconnect();
    virtual std::string Transaction(const std::string& command);
    virtual void Abort() {}
    void Cancel();
    // Clears Canceled and lets the socket notify again if a read during the cancel had
    // switched its notifications off: a control connection must not stay deaf.
    void ClearCancel();
    void RequireConnection();
    void StatusMessage(std::uint8_t level, const std::string& text);
    void ResolveHost();
    void RequestCloseSocket();
    void TimerOn();
    void TimerOff();
    void TimerTriggered(TComponent* Sender);

    // Control-channel input and output.
    void SendBuffer(const char* bytes, std::uint16_t count);
    void Write(const std::string& text);
    void Writeln(const std::string& text);
    std::string Read(std::uint16_t count);
    // With MaxLineLength set, a line longer than that (its LF counted) is refused with
    // ESockError instead of being buffered without end.
    std::string ReadLn();
    void ReadToStream();
    void WriteFromStream();
    // Pumps until done() holds; raises ESockError, closing the connection, once the peer
    // has been silent for IdleTimeOut.
    void WaitForPeer(const std::function<bool()>& done);
    // Unread bytes of the receive buffer.
    std::int64_t Buffered() const;
    // Why the connection ended under the waiting call: "Connection Closed" unless a flood closed it.
    std::string ClosedReason() const;

    // Data connection and file streaming.
    // Binds Port, or any free port where Port is 0 or taken.
    void Listen(bool replyMode);
    std::uint16_t LocalPort() const;
    std::string GetLocalAddressText();
    std::string GetLocalPortText();
    // The handle work of a data connection, kept here so that a session layer over the
    // socket can start and end at one place. Accepted: takes the accepted connection in
    // place of the listening socket; Refused: closes one that may not feed the transfer.
    void AdoptAccepted(std::uint16_t accepted);
    void RefuseAccepted(std::uint16_t accepted);
    // Reading waits while held: the peer's bytes stay in the kernel, which holds it back.
    void HoldReading();
    void ResumeReading();
    // finishSending: the system still sends what is queued, else the connection is reset.
    void CloseData(bool finishSending);
    // Sends from offset on to the file's real end, whatever size it reported at open;
    // BytesSent starts at offset, so progress counts the whole file.
    void SendFile(const std::string& fileName, std::int64_t offset = 0);
    enum class CaptureMode { create, append };
    // Returns the bytes taken from the connection, those drained at its close too.
    std::int64_t CaptureFile(const std::string& fileName, CaptureMode mode = CaptureMode::create);

    // TLS over the connection: from here on every byte in and out is protected. The
    // handshake is a wait for the peer like any other (IdleTimeOut, Cancel); a failed one
    // closes the connection and raises ESockError. resumeFrom offers that connection's
    // newest session. The certificate is not judged here: see Tls().
    void StartTls(const platform::TlsClientContext& context, const std::string& host, const TPowersock* resumeFrom = nullptr);
    // The running TLS session; null in the clear and once the connection is closed.
    const platform::TlsSession* Tls() const { return tls_.get(); }
    // How the last protected stream ended: the peer's close_notify, or cut without it.
    bool TlsClosed() const { return tlsClosure_ == platform::TlsStatus::Closed; }

    // Error texts.
    std::string ErrorText(std::uint16_t code);
    std::string ErrorManager(std::uint16_t tolerated);

protected:
    void WndProc(const platform::Message& message);
    // Bytes came into the receive buffer, or the peer closed with bytes left in it
    // (Connected is false then), while the pump dispatched a notification.
    virtual void InputArrived() {}
    // Reads one reply line into LastReply and its leading number into ReplyNumber.
    std::string ReadReplyLine();
    // The run time's range error for a number that does not fit ReplyNumber.
    virtual std::int16_t FitReplyNumber(std::int32_t number);

private:
    void InitWinsock();
    void armSocket(std::uint16_t family = platform::FAMILY_INET);
    // Connects to one of addresses_ at port, the first that answers; SockAddr is its address.
    void connectAny(std::uint16_t port);
    [[noreturn]] void raiseSocketError(std::uint16_t code);
    // Closes the socket without a disconnect event and arms a new one.
    void renewSocket();
    // Binds and listens; false where the port was not to be had.
    bool listenAt(std::uint16_t family, std::uint16_t port, bool replyMode);
    void drainOnClose();
    void postToSelf(std::uint32_t msg);
    // Raises what a broken connection or a failed stream left for the waiting call.
    void raiseTransferFault();
    void raiseIfCanceled();
    bool receiveChunk();
    // Receives one chunk straight into the end of RecvStream; -1 on an error, or when the
    // stream refused the bytes (streamFault_ then says why).
    int receiveInto();
    void sendChunk();
    // The file of SendFile ended: done, unless it now holds less than it did at open.
    void fileEnded();
    // The most one read takes: the receive buffer's bound must stay above a read on top of
    // an unfinished line.
    int readLimit() const;
    bool connectionLost() const { return !Connected; }
    bool lineTooLong() const { return MaxLineLength > 0 && static_cast<std::size_t>(Buffered()) > MaxLineLength; }
    // Drops the buffer when it holds more than MaxBuffered; true when it did.
    bool dropFlood();
    [[noreturn]] void giveUpSilentPeer();
    // The TLS halves of receiveInto and sendChunk: the same answers as recvSocket and sendSocket.
    int tlsReceive(char* bytes, int max);
    int tlsSend(const char* bytes, int count);
    // Runs a handshake or shutdown step until it is done, re-run on each notification.
    platform::TlsStatus runTlsStep(const std::function<platform::TlsStatus()>& step);
    // Sends close_notify before the socket goes; false when it could not go out.
    bool closeTls();
    // One more try of the step under way, on a notification.
    void stepTls();
    // A handshake or shutdown waiting for the peer takes the notifications. Once it is done
    // they are the stream's again, also before its wait has looked: a pump that dispatches
    // more than once per step would otherwise swallow the read of the bytes that follow.
    bool inTlsStep() const;
    void awaitPeerClosure();
    void dropTls();
    // A TLS failure closes the connection; ClosedReason() then gives its text.
    void failTls(const std::string& text);

    std::unique_ptr<TMemoryStream> sendQueue_;
    std::unique_ptr<TMemoryStream> recvBuffer_;
    platform::LookupId lookup_ = 0;
    std::vector<platform::SockAddrIn> addresses_;  // of the host being connected to
    bool notificationsOff_ = false;
    int sendError_ = 0;          // a send failed for good (not would-block)
    bool copyFile_ = false;      // the system refused to send the file itself: copy it
    std::string streamFault_;    // a file of SendFile/CaptureFile could not be read or written
    std::string floodReason_;    // the receive buffer overflowed and the connection was closed
    std::unique_ptr<platform::TlsSession> tls_;
    std::function<platform::TlsStatus()> tlsStep_;  // a handshake or shutdown under way
    platform::TlsStatus tlsStepStatus_ = platform::TlsStatus::Done;
    platform::TlsStatus tlsClosure_ = platform::TlsStatus::Done;
    bool readWantsWrite_ = false;  // a TLS read waits for room to send
    bool writeWantsRead_ = false;  // a TLS write waits for the peer's bytes
    std::string tlsFault_;
    std::chrono::steady_clock::time_point heard_;  // the last chunk in or out, or the start of the wait
};

// The n-th field of text split at single delimiter characters.
std::string NthField(const std::string& text, char delimiter, std::int32_t n);

// The run of decimal digits (at most 10) that starts text; 0 without one or above 32 bits.
std::int32_t LeadingNumber(const std::string& text);
