#pragma once
// TNMFTP: the FTP client. The component itself is the control connection; every data
// transfer runs over a DataSocket of its own (active mode, or passive with Passive set).
#include "engine/FTPDirectoryList.h"
#include "engine/Psock.h"
#include "engine/ScopedValue.h"

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

enum TCmdType : std::uint8_t {
    ctChangeDir,
    ctMakeDir,
    ctDelete,
    ctRemoveDir,
    ctList,
    ctRename,
    ctUploadRestore,
    ctDownloadRestore,
    ctDownload,
    ctUpload,
    ctUploadAppend,
    ctReInit,
    ctAllocate,
    ctNList,
    ctDoCommand,
    ctCurrentDir,
};

// Listing styles of Vendor.
constexpr std::int32_t fvUnix = 2400;
constexpr std::int32_t fvDos = 2401;
constexpr std::int32_t fvVm = 2402;
constexpr std::int32_t fvMacOs = 2404;
constexpr std::int32_t fvVms = 2406;
constexpr std::int32_t fvMvs = 2408;
constexpr std::int32_t fvOther = 2410;
constexpr std::int32_t fvDetect = 2411;
constexpr std::int32_t fvOs400 = 2414;
constexpr std::int32_t fvNetware = 2416;

// A failure reply that no handler marked handled; the message is the reply line.
class FTPException : public Exception {
public:
    using Exception::Exception;
};

// How the connection is protected. None sends everything in the clear; the explicit ones ask
// with AUTH TLS after the greeting; Implicit speaks TLS from the first byte (port 990 as a rule).
enum class TFtpSecurity : std::uint8_t { None, ExplicitIfOffered, ExplicitRequired, Implicit };
// The user's answer to a certificate that could not be verified.
enum class TTrustAnswer : std::uint8_t { Refuse, TrustOnce, TrustAlways };

using TUnverifiedCertificateEvent = std::function<void(const platform::TlsCertificate& Certificate, TTrustAnswer& Answer)>;
// The server refused AUTH TLS (Reply); the connection goes on in the clear only if Proceed is set.
using TUnencryptedEvent = std::function<void(const std::string& Reply, bool& Proceed)>;

using TFailureEvent = std::function<void(bool& Handled, TCmdType Trans_Type)>;
using TSuccessEvent = std::function<void(TCmdType Trans_Type)>;
using TUnsupportedEvent = std::function<void(TCmdType Trans_Type)>;
using TNMListItem = std::function<void(const std::string& Listing)>;

class TNMFTP : public TPowersock {
public:
    // A hostile server could otherwise make the client buffer without end.
    static constexpr std::size_t MaxReplyLineLength = 64 * 1024;
    static constexpr int MaxReplyLines = 10000;
    static constexpr std::size_t MaxUnreadBytes = 1024 * 1024;

    explicit TNMFTP(TComponent* Owner);
    ~TNMFTP() override;

    // Published.
    std::string UserID;
    std::string Password;
    TNotifyEvent OnConnect;  // the login has completed (TPowersock::OnConnect is the socket's)
    TNotifyEvent OnTransactionStart;
    TNotifyEvent OnTransactionStop;
    THandlerEvent OnAuthenticationNeeded;
    THandlerEvent OnAuthenticationFailed;  // never fired
    TFailureEvent OnFailure;
    TSuccessEvent OnSuccess;
    TNMListItem OnListItem;
    TUnsupportedEvent OnUnSupportedFunction;
    std::int32_t Vendor = fvDetect;
    bool ParseList = false;
    // Accept data connections only from the control connection's peer; off for
    // multi-homed servers that connect from another address.
    bool CheckDataPeer = true;
    // The client opens the data connections (EPSV, or PASV where the server refuses EPSV), for
    // clients behind NAT; off, the server does (PORT).
    bool Passive = false;
    // After the login, ask FEAT and use what the server offers: OPTS UTF8 ON where it offers
    // UTF8, and MLSD for the parsed listing where it offers MLSD (LIST still where MLSD fails
    // or gives no typed entry). Off, the session is as it always was.
    bool UseFeatures = false;
    // With UseFeatures, whether the parsed listing may come from MLSD. Off, it is LIST's, whose
    // lines tell a link from what it points to: some servers' MLSD gives a linked folder as a folder.
    bool ListByMlsd = true;
    // What the server's FEAT named (upper case, the first word of each line), for this connection.
    const std::set<std::string>& Features() const { return features_; }

    TFtpSecurity Security = TFtpSecurity::None;
    // The TLS versions allowed, for both connections.
    platform::TlsVersion TlsLowest = platform::TlsVersion::Any;
    platform::TlsVersion TlsHighest = platform::TlsVersion::Any;
    // The certificates the user trusted; empty: the file both front ends share.
    std::filesystem::path TrustFile;
    // Without a handler an unverified certificate is refused and the clear is never entered.
    TUnverifiedCertificateEvent OnUnverifiedCertificate;
    TUnencryptedEvent OnUnencrypted;
    // Data connection handshakes since the component was made: a resumed one reuses the
    // control connection's session.
    std::int64_t FullDataHandshakes = 0;
    std::int64_t ResumedDataHandshakes = 0;

    // Whether the control connection runs under TLS, and what was negotiated.
    bool Encrypted() const { return Tls() != nullptr; }
    bool TrustedByUser() const { return trustedByUser_; }
    // "TLSv1.3, TLS_AES_256_GCM_SHA384, certificate verified"; "Not encrypted" in the clear.
    std::string SecurityText() const;
    // Set by a transfer whose data connection could not be made while the server still
    // answered: passive, our connect failed; active, the server gave up or never came. It
    // tells a front end which mode to suggest; the next transfer clears it.
    bool DataConnectionFailed = false;

    // The data connection of the running transfer, owned by this component; null otherwise.
    TPowersock* DataSocket = nullptr;

    const TFTPDirectoryList* FTPDirectoryList() const { return directoryList_.get(); }
    // Expected size of the running or last transfer.
    std::int64_t BytesTotal() const { return TPowersock::BytesTotal; }
    // Progress of the running transfer; 0 when none runs.
    std::int64_t BytesRecvd() const { return DataSocket ? DataSocket->BytesRecvd : 0; }
    std::int64_t BytesSent() const { return DataSocket ? DataSocket->BytesSent : 0; }

    void Connect() override;
    void Disconnect() override;
    // Base Transaction, then the continuation lines; returns the first line.
    std::string Transaction(const std::string& command) override;
    void Abort() override;

    void DoCommand(const std::string& CommandStr);
    // The file's modification time by MDTM, in UTC; none where the server gives none. No outcome
    // event fires, so a server without MDTM disturbs no batch.
    std::optional<std::time_t> ModifiedTime(const std::string& Path);
    void ChangeDir(const std::string& DirName);
    void MakeDir(const std::string& DirName);
    void RemoveDir(const std::string& DirName);
    void Delete(const std::string& Filename);
    void Rename(const std::string& Filename, const std::string& FileName2);
    void Mode(int TheMode);
    void Reinitialize();

    // Options ("-la") go to the server with LIST; MLSD takes none, so with options the list is LIST's.
    void List(const std::string& Options = "");
    void Download(const std::string& RemoteFile, const std::string& LocalFile);
    void Upload(const std::string& LocalFile, const std::string& RemoteFile);
    void DownloadRestore(const std::string& RemoteFile, const std::string& LocalFile);
    void UploadRestore(const std::string& LocalFile, const std::string& RemoteFile, std::int64_t Position);

    // The size announced in a reply: the digits nearest before the first "BYTE".
    static std::int64_t ReplyByteCount(const std::string& text);

    // NOOP on a connection left idle, before a server or a router drops it; no outcome event.
    // A server silent for BoundMs is given up and the connection closed.
    void KeepAlive(std::int32_t BoundMs);
    // Whether an operation runs, nested ones included; and when the last one ended.
    bool Running() const { return operations_ > 0; }
    std::chrono::steady_clock::time_point IdleSince() const { return idleSince_; }
    // The first line of the last reply that came since the last operation (a late one, or the
    // server's notice before it closed), taken and reported when it came; an operation clears it.
    const std::string& UnaskedReply() const { return unaskedReply_; }

protected:
    void InputArrived() override;
    // A code too big for ReplyNumber makes a malformed reply, reported with its text.
    std::int16_t FitReplyNumber(std::int32_t number) override;

private:
    // Held by every operation for as long as it runs (NMFtp.cpp says what it refuses).
    class OperationScope {
    public:
        explicit OperationScope(TNMFTP& ftp);
        ~OperationScope();
        OperationScope(const OperationScope&) = delete;
        OperationScope& operator=(const OperationScope&) = delete;

    private:
        TNMFTP& ftp_;
        bool between_;
    };
    // Held while the component is between two exchanges of a running operation (firing an
    // outcome, asking for a connection): a new operation may start there.
    class BetweenExchanges : ScopedValue<bool> {
    public:
        explicit BetweenExchanges(TNMFTP& ftp) : ScopedValue(ftp.between_, true) {}
    };
    class TransferScope;

    void pumpInside();
    // Runs an operation's exchanges. Where the server turns out to have closed the connection
    // under them before a transfer moved anything (a close the pump had not seen yet, one that
    // came right after the command), OnConnectionRequired's handler connects again and they run
    // once more: once a command, and only for the outermost operation's own exchanges, since a
    // relist its success started must not land in the folder before a change.
    void againIfDropped(const std::function<void()>& exchanges);
    bool droppedUnder() const;
    bool ready();
    void prepare();
    void login();
    // AUTH TLS and its outcome: the handshake, or the clear once allowed.
    void negotiateAuth();
    void secureControl();
    // The certificate could not be verified: the user's trust or a refusal.
    void judgeCertificate();
    void protectData();
    void secureData();
    // A protected stream that ended without close_notify is complete only with every
    // announced byte.
    bool tlsComplete(std::int64_t arrived, std::int64_t announced) const;
    void refuseLogin();
    std::string userCommand() const;
    // Writes one command, after catchUp; its reply is owed from then on.
    void send(const std::string& command);
    std::string exchange(const std::string& command);
    // Reads the lines after line up to the end of its reply; onLine sees each of them after its report.
    void ReadReplyLines(const std::string& line, const std::function<void(const std::string&)>& onLine = {});
    // A whole reply, counted off the replies owed unless it is a preliminary 1xx; returns its
    // first line. A reply that cannot be read whole closes the connection.
    std::string takeReply(const std::function<void(const std::string&)>& onLine = {});
    // Takes every owed reply, and any unasked one, within the idle time-out (or a few seconds
    // when it is off); closes the connection when they do not come or cannot be framed.
    void catchUp();
    // No reply at all, or a code in low..high.
    bool failed(std::int32_t low, std::int32_t high) const;
    void dropConnection();
    void ReportFailure(const std::string& reply, TCmdType type, bool reportUnsupported);
    // A complete 4xx or 5xx reply start waits unread: the server has given up on the transfer.
    bool failureReplyAhead() const;
    void fireSuccess(TCmdType type);

    // Transfers.
    void receive(const std::string& remote, const std::string& local, bool restore);
    void transmit(const std::string& local, const std::string& remote, std::optional<std::int64_t> restartAt);
    void detectVendor();
    // False when a handled failure left no data connection to open.
    bool openData(TCmdType type);
    void sendPort(TCmdType type);
    bool connectPassive(TCmdType type);
    // The port of the server's reply to EPSV, or to PASV once EPSV is refused; empty after a
    // handled failure.
    std::optional<std::uint16_t> passivePort(TCmdType type, const std::string& server);
    [[noreturn]] void refuseMalformedPassiveReply() const;
    bool restart(std::int64_t offset, TCmdType type);
    // The whole reply to RETR: the size it announces, and failures of its continuation lines too.
    void retrReply(bool reportUnsupported);
    // Runs a transfer; one ended by Abort first takes what the server owes (ABOR when the
    // transfer command went out), then raises EAbortError. False after a handled failure.
    bool guardTransfer(TransferScope& transfer, const std::function<bool()>& body);
    [[noreturn]] void settleAbort();
    // The fault of a data connection that broke under a live control connection, whose
    // closing reply is still to come.
    std::optional<std::string> moveData(const std::function<void()>& move);
    std::int32_t owedReplyBound() const;
    // False when the server gave up instead of connecting.
    bool acceptData();
    std::int64_t readListing(const std::function<void(const std::string&)>& onLine);
    // The list through MLSD; false where LIST must give it (refused, or no typed entry).
    bool listByMlsd();
    void askFeatures();
    std::int64_t capture(const std::string& local, CaptureMode mode);
    // Uploads pass no count: their BytesTotal stays the size of the file.
    void stopData(std::optional<std::int64_t> received);
    // broken: the data connection failed, so the reply is waited for within a bound.
    bool closingReply(TCmdType type, bool broken);

    // A reply waits whole in the buffer, or the connection closed with bytes in it.
    bool wholeReplyBuffered() const;
    // Replies that came while no operation ran, so that none answers the next command.
    void takeUnasked();

    static void requireOneLine(const std::string& text);
    static bool opensMultiLine(std::string_view line);
    static bool endsMultiLine(std::string_view line, std::string_view first);
    // Three digits, then a space, a hyphen or the line's end: anything else is no reply.
    static bool isReply(const std::string& line);
    static bool inRange(std::int32_t code, std::int32_t low, std::int32_t high) { return code >= low && code <= high; }

    std::unique_ptr<TFTPDirectoryList> directoryList_;
    std::set<std::string> features_;
    int repliesOwed_ = 0;  // final replies the server still owes on this connection
    bool aborted_ = false;  // Abort was called while an operation ran
    bool settling_ = false;  // taking the replies an abort owes
    bool transferSent_ = false;  // the running transfer's command has gone out
    bool epsvRefused_ = false;  // by the server of this connection
    bool passiveData_ = false;  // Passive as the running transfer began
    // The server the control connection reached when PORT or EPRT went out; the control
    // connection may close before the data connection is accepted.
    std::optional<platform::SockAddrIn> activePeer_;
    // The port of the last active data connection accepted; the next transfer listens there
    // again (0: any), so a walk of many small files does not make the system search ever
    // longer for a port that no closed connection still holds.
    std::uint16_t dataPort_ = 0;
    bool textType_ = false;  // this connection's last TYPE was A: files move with converted line ends
    int operations_ = 0;  // operations running, nested ones included
    int pumpDepth_ = 0;   // pumps running inside them
    bool between_ = false;  // see BetweenExchanges
    platform::Pump outerPump_;
    std::unique_ptr<platform::TlsClientContext> tlsContext_;
    bool trustedByUser_ = false;
    bool protectedData_ = false;  // PROT P was accepted on this connection
    std::string unaskedReply_;
    bool reconnected_ = false;  // the running command has connected again already
    bool passedOn_ = false;  // the failure under way came out of a nested operation
    bool dataMoving_ = false;  // the running transfer's data connection is open
    std::chrono::steady_clock::time_point idleSince_ = std::chrono::steady_clock::now();
};
