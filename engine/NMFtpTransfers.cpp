#include "engine/NMFtp.h"
#include "engine/MlsdListing.h"

#include "engine/PassiveReply.h"
#include "engine/SafeName.h"

#include <filesystem>
#include <string_view>
#include <utility>

namespace {

// In the order they are searched: "VMS" before "VM", "MVS" too.
constexpr std::pair<std::string_view, std::int32_t> VENDORS[] = {
    {"UNIX", fvUnix}, {"NETWARE", fvNetware}, {"DOS", fvDos},   {"VMS", fvVms},
    {"MVS", fvMvs},   {"VM", fvVm},           {"MACOS", fvMacOs}, {"OS/400", fvOs400},
};

std::int32_t vendorOf(const std::string& systReply)
{
    for (const auto& [text, vendor] : VENDORS)
        if (systReply.find(text) != std::string::npos)
            return vendor;
    return fvOther;
}

bool hasParser(std::int32_t vendor)
{
    if (vendor == fvOther)
        return true;
    for (const auto& entry : VENDORS)
        if (entry.second == vendor)
            return true;
    return false;
}

std::int64_t fileSize(const std::string& name) { return TFileStream(name, fmOpenRead).Size(); }

// A FIFO would hold the open until some writer comes, and a device has no end to send.
void requireRegularFile(const std::string& name)
{
    std::error_code error;
    const auto type = std::filesystem::status(name, error).type();
    if (!error && type != std::filesystem::file_type::regular)
        throw Exception("Refused: " + name + " is not a regular file");
}

std::string namePart(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// With no local name the remote one is used, so it must name a plain entry here.
const std::string& localName(const std::string& remote, const std::string& local)
{
    if (!local.empty())
        return local;
    RequireSafeLocalName(remote);
    return remote;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Line ends make a text file here and its bytes on the wire differ in length, and servers
// count a text restart each their own way: no offset names the same place at both ends.
void refuseTextRestart(bool text, std::int64_t offset)
{
    if (text && offset > 0)
        throw Exception("Refused: a text-mode (TYPE A) transfer cannot resume at byte " + std::to_string(offset) +
                        ": line ends make the sizes differ here and on the server; resume in binary mode");
}

}  // namespace

// The DataSocket lives exactly as long as one transfer, however the transfer ends.
class TNMFTP::TransferScope {
public:
    explicit TransferScope(TNMFTP& ftp) : ftp_(ftp)
    {
        ftp.transferSent_ = false;
        ftp.dataMoving_ = false;
        ftp.DataSocket = new TPowersock(&ftp);
        try {
            ftp.DataSocket->MaxLineLength = MaxReplyLineLength;
            ftp.DataSocket->ChunkSize = ftp.ChunkSize;
            ftp.DataSocket->TimeOut = ftp.TimeOut;
            ftp.DataSocket->IdleTimeOut = ftp.IdleTimeOut;
            ftp.DataSocket->TextLineEnds = ftp.textType_;
            // A handler that switches the mode during the transfer switches the next one.
            ftp.passiveData_ = ftp.Passive;
            if (!ftp.passiveData_) {
                ftp.DataSocket->UseFamily(static_cast<std::uint16_t>(platform::socketFamily(ftp.Socket)));
                ftp.DataSocket->Port = std::exchange(ftp.dataPort_, 0);
                ftp.DataSocket->Listen(true);
            }
        } catch (...) {
            release();
            throw;
        }
    }
    ~TransferScope()
    {
        const bool silent = ftp_.DataSocket && ftp_.DataSocket->IdleTimedOut;
        release();
        ftp_.transferSent_ = false;
        try {
            // A server silent on the data connection is given up as a whole: what it might
            // still send on the control connection would answer the next commands.
            if (silent && ftp_.Connected)
                ftp_.dropConnection();
        } catch (...) {
            // the transfer's own error is what the caller hears about
        }
    }
    TransferScope(const TransferScope&) = delete;
    TransferScope& operator=(const TransferScope&) = delete;

    void release()
    {
        delete ftp_.DataSocket;
        ftp_.DataSocket = nullptr;
    }

private:
    TNMFTP& ftp_;
};

void TNMFTP::Abort()
{
    if (DataSocket)
        DataSocket->Cancel();
    // Any wait of the running operation ends, one for a reply too; not the bounded wait for
    // what an abort owes, or the connection would be lost to a second press.
    if (operations_ > 0 && !settling_) {
        aborted_ = true;
        Cancel();
    }
}

bool TNMFTP::guardTransfer(TransferScope& transfer, const std::function<bool()>& body)
{
    try {
        return body();
    } catch (const Exception&) {
        if (!std::exchange(aborted_, false))
            throw;
    }
    transfer.release();
    settleAbort();
}

void TNMFTP::settleAbort()
{
    const ScopedValue<bool> settling(settling_, true);
    ClearCancel();
    std::string outcome = "Transfer aborted";
    if (Connected) {
        try {
            // The server may still be busy with the transfer command: ABOR ends it, and its
            // reply and the transfer's are taken before the next command.
            if (transferSent_ && repliesOwed_ > 0) {
                StatusMessage(1, "ABOR");
                try {
                    Writeln("ABOR");
                } catch (const Exception&) {
                    if (Connected)
                        dropConnection();
                    throw;
                }
                ++repliesOwed_;
            }
            catchUp();
        } catch (const Exception& e) {
            outcome += "; " + e.Message;
        }
    }
    throw EAbortError(outcome);
}

std::optional<std::string> TNMFTP::moveData(const std::function<void()>& move)
{
    try {
        move();
        return std::nullopt;
    } catch (const EAbortError&) {
        throw;
    } catch (const ESockError& e) {
        if (!Connected)
            throw;
        return e.Message;
    }
}

std::int64_t TNMFTP::ReplyByteCount(const std::string& text)
{
    std::size_t word = std::string::npos;
    for (std::size_t i = 0; i + 4 <= text.size() && word == std::string::npos; ++i) {
        std::string four = text.substr(i, 4);
        for (char& c : four)
            if (c >= 'a' && c <= 'z')
                c = char(c - 32);
        if (four == "BYTE")
            word = i;
    }
    if (word == std::string::npos)
        return 0;
    std::size_t end = word;
    while (end > 0 && !isDigit(text[end - 1]))
        --end;
    std::size_t begin = end;
    while (begin > 0 && isDigit(text[begin - 1]))
        --begin;
    // 64-bit: a file over 2 GiB announces its real size.
    std::int64_t value = 0;
    for (std::size_t i = begin; i < end; ++i) {
        if (value > (INT64_MAX - 9) / 10)
            return 0;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

void TNMFTP::detectVendor()
{
    if (directoryList_) {
        directoryList_->Clear();
        return;
    }
    if (Vendor == fvDetect) {
        try {
            BetweenExchanges between(*this);  // SYST is a command of its own, before the listing's
            DoCommand("SYST");
        } catch (const Exception&) {
            // the listing goes on without the answer
        }
        Vendor = vendorOf(LastReply);
    }
    if (hasParser(Vendor))
        directoryList_ = std::make_unique<TFTPUnixList>();
}

bool TNMFTP::openData(TCmdType type)
{
    DataConnectionFailed = false;
    if (passiveData_)
        return connectPassive(type);
    sendPort(type);
    return true;
}

void TNMFTP::sendPort(TCmdType type)
{
    platform::SockAddrIn local;
    platform::getSockName(Socket, &local);
    platform::SockAddrIn peer;
    activePeer_ = platform::getPeerName(Socket, &peer) == 0 ? std::optional(peer) : std::nullopt;
    // PORT can name only an IPv4 address.
    const std::string command = local.family == platform::FAMILY_INET6
                                    ? "EPRT |2|" + platform::addressText(local) + "|" +
                                          std::to_string(DataSocket->LocalPort()) + "|"
                                    : "PORT " + GetLocalAddressText() + DataSocket->GetLocalPortText();
    StatusMessage(1, command);
    exchange(command);
    if (inRange(ReplyNumber, 301, 599))
        ReportFailure(LastReply, type, false);
}

// The data connection goes to the server of the control connection whatever address a PASV
// reply names: a server cannot send the client, and with it a file, to a third host.
bool TNMFTP::connectPassive(TCmdType type)
{
    platform::SockAddrIn server;
    if (platform::getPeerName(Socket, &server) != 0)
        throw ESockError(ClosedReason());
    const std::optional<std::uint16_t> port = passivePort(type, platform::addressText(server));
    if (!port)
        return false;
    try {
        DataSocket->ConnectTo(server, *port);
    } catch (const ESockError&) {
        // No transfer command has gone out: the control connection is still in step.
        DataSocket->IdleTimedOut = false;
        DataConnectionFailed = Connected;
        throw;
    }
    DataSocket->HoldReading();
    return true;
}

std::optional<std::uint16_t> TNMFTP::passivePort(TCmdType type, const std::string& server)
{
    if (!epsvRefused_) {
        StatusMessage(1, "EPSV");
        exchange("EPSV");
        // Not understood, not for this network, or answered as some other command: PASV
        // may still be.
        epsvRefused_ = !isReply(LastReply) || inRange(ReplyNumber, 500, 599) || (inRange(ReplyNumber, 100, 299) && ReplyNumber != 229);
        if (!epsvRefused_) {
            if (ReplyNumber != 229) {
                ReportFailure(LastReply, type, false);
                return std::nullopt;
            }
            if (const auto port = ExtendedPassivePort(LastReply))
                return port;
            refuseMalformedPassiveReply();
        }
    }
    StatusMessage(1, "PASV");
    exchange("PASV");
    if (failed(301, 599)) {
        ReportFailure(LastReply, type, false);
        return std::nullopt;
    }
    const auto target = PassiveTargetOf(LastReply);
    if (!target)
        refuseMalformedPassiveReply();
    if (target->host != server)
        StatusMessage(1, "Passive address " + target->host + " ignored: the data connection goes to the server " + server);
    return target->port;
}

void TNMFTP::refuseMalformedPassiveReply() const
{
    std::string reply = LastReply;
    while (!reply.empty() && (reply.back() == '\n' || reply.back() == '\r'))
        reply.pop_back();
    throw ESockError("Malformed passive reply: " + reply);
}

// A refused restart that a handler let pass moves the whole file instead, so no part is
// appended twice or cut off.
bool TNMFTP::restart(std::int64_t offset, TCmdType type)
{
    exchange("REST " + std::to_string(offset));
    // Only 350 says the server will start there.
    if (!failed(400, 599) && ReplyNumber == 350)
        return true;
    ReportFailure(LastReply, type, false);
    return false;
}

void TNMFTP::retrReply(bool reportUnsupported)
{
    std::vector<std::string> continuation;
    takeReply([&continuation](const std::string& line) { continuation.push_back(line); });
    if (failed(301, 599))
        ReportFailure(LastReply, ctDownload, false);
    TPowersock::BytesTotal = ReplyByteCount(LastReply);
    for (const std::string& line : continuation) {
        if (TPowersock::BytesTotal == 0)
            TPowersock::BytesTotal = ReplyByteCount(line);
        if (inRange(ReplyNumber, 301, 599))
            ReportFailure(LastReply, ctDownload, reportUnsupported);
    }
}

bool TNMFTP::acceptData()
{
    if (passiveData_) {
        DataSocket->ResumeReading();  // connected before the transfer command
        dataMoving_ = true;
        secureData();
        return true;
    }
    TPowersock& data = *DataSocket;
    for (;;) {
        // A server that has given up or gone away will never connect: do not wait for it.
        data.WaitForPeer([this, &data] { return data.AsyncDone || data.Canceled || !Connected || failureReplyAhead(); });
        if (!data.AsyncDone && !data.Canceled) {
            DataConnectionFailed = Connected;
            if (failureReplyAhead())
                return false;
            throw ESockError(ClosedReason());
        }
        const std::uint16_t accepted = data.Accept();
        if (!CheckDataPeer || (activePeer_ && platform::sameHost(data.SockAddr, *activePeer_))) {
            // This port's transfer has its connection: no later one can be meant for it.
            dataPort_ = data.LocalPort();
            data.AdoptAccepted(accepted);
            dataMoving_ = true;
            secureData();
            return true;
        }
        // Anyone who guessed the port could otherwise feed or take the file.
        data.RefuseAccepted(accepted);
        StatusMessage(1, "Data connection from " + platform::addressText(data.SockAddr) + " refused: not the server");
    }
}

std::int64_t TNMFTP::readListing(const std::function<void(const std::string&)>& onLine)
{
    TPowersock& data = *DataSocket;
    std::int64_t received = 0;
    while (data.Connected || data.Buffered() > 0) {
        if (data.Buffered() == 0) {
            if (data.Canceled)
                throw EAbortError("Socket readln aborted");
            data.WaitForPeer([&data] { return data.Buffered() > 0 || !data.Connected || data.Canceled; });
            continue;
        }
        std::string line = data.ReadLn();
        received += static_cast<std::int64_t>(line.size());
        // The last line of a closed connection may have no LF; it keeps all its bytes.
        if (line.size() > 2 && line.back() == '\n')
            line.resize(line.size() - (line[line.size() - 2] == '\r' ? 2 : 1));
        onLine(line);
    }
    return received;
}

// Bytes drained at the close reach the file but not BytesRecvd; in text mode the count is
// of the bytes sent, as the size a server announces is.
std::int64_t TNMFTP::capture(const std::string& local, CaptureMode mode)
{
    if (Canceled || TimedOut)
        return 0;
    return DataSocket->CaptureFile(local, mode);
}

void TNMFTP::stopData(std::optional<std::int64_t> received)
{
    if (OnTransactionStop)
        OnTransactionStop(this);
    DataSocket->CloseData(!received);  // an upload's last bytes are still to be sent
    if (received) {
        TPowersock::BytesTotal = *received;
        StatusMessage(1, "Received " + std::to_string(*received) + " Bytes");
    }
}

// A transfer is a success only when the server's closing reply says so, read whole however
// it arrives; a line without a reply code is no such reply.
bool TNMFTP::closingReply(TCmdType type, bool broken)
{
    // A server may take its time to notice a broken data connection, but not for ever.
    const ScopedValue<std::int32_t> bound(IdleTimeOut, broken && IdleTimeOut <= 0 ? owedReplyBound() : IdleTimeOut);
    do
        takeReply();
    while (isReply(LastReply) && LastReply[0] == '1');
    transferSent_ = false;
    if (!failed(400, 599))
        return true;
    ReportFailure(LastReply, type, false);
    return false;
}

void TNMFTP::List(const std::string& Options)
{
    OperationScope operation(*this);
    const std::string command = Options.empty() ? "LIST" : "LIST " + Options;
    requireOneLine(command);
    againIfDropped([&] {
        if (!ready())
            return;
        // MLST offered says MLSD is too.
        if (ParseList && ListByMlsd && Options.empty() && (features_.count("MLST") || features_.count("MLSD")) && listByMlsd())
            return;
        // Before the DataSocket exists: SYST is an operation of its own.
        if (ParseList)
            detectVendor();
        TransferScope transfer(*this);
        const bool succeeded = guardTransfer(transfer, [&] {
            if (!openData(ctList))
                return false;
            StatusMessage(1, command);
            send(command);
            transferSent_ = true;
            takeReply();
            if (failed(301, 599))
                ReportFailure(LastReply, ctList, true);
            TPowersock::BytesTotal = ReplyByteCount(LastReply);
            if (OnTransactionStart)
                OnTransactionStart(this);
            const bool connected = acceptData();
            const std::int64_t received = !connected || Canceled || TimedOut ? 0 : readListing([this](const std::string& line) {
                if (ParseList && directoryList_)
                    directoryList_->ParseLine(line);
                if (OnListItem)
                    OnListItem(line);
            });
            stopData(received);
            if (!closingReply(ctList, false))
                return false;
            if (connected && !Canceled && !TimedOut && !tlsComplete(received, 0))
                throw ESockError("Listing incomplete: the data connection ended without the TLS closure");
            return true;
        });
        transfer.release();
        if (succeeded)
            fireSuccess(ctList);
    });
}

bool TNMFTP::listByMlsd()
{
    auto entries = std::make_unique<TFTPMlsdList>();
    std::vector<std::string> lines;
    bool refused = false;
    TransferScope transfer(*this);
    const bool succeeded = guardTransfer(transfer, [&] {
        if (!openData(ctList))
            return false;
        StatusMessage(1, "MLSD");
        send("MLSD");
        transferSent_ = true;
        takeReply();
        // Refused: LIST is asked instead, and the refusal is no failure of the listing.
        if (failed(301, 599)) {
            transferSent_ = false;
            refused = true;
            return false;
        }
        TPowersock::BytesTotal = ReplyByteCount(LastReply);
        if (OnTransactionStart)
            OnTransactionStart(this);
        const bool connected = acceptData();
        const std::int64_t received = !connected || Canceled || TimedOut ? 0 : readListing([&](const std::string& line) {
            entries->ParseLine(line);
            lines.push_back(line);
        });
        stopData(received);
        return closingReply(ctList, false);
    });
    transfer.release();
    if (refused || (succeeded && entries->NameList.empty())) {
        directoryList_.reset();  // LIST's lines need LIST's parser
        return false;
    }
    if (!succeeded)
        return true;
    directoryList_ = std::move(entries);
    if (OnListItem)
        for (const std::string& line : lines)
            OnListItem(line);
    fireSuccess(ctList);
    return true;
}

void TNMFTP::Download(const std::string& RemoteFile, const std::string& LocalFile)
{
    receive(RemoteFile, LocalFile, false);
}

void TNMFTP::DownloadRestore(const std::string& RemoteFile, const std::string& LocalFile)
{
    receive(RemoteFile, LocalFile, true);
}

void TNMFTP::Upload(const std::string& LocalFile, const std::string& RemoteFile)
{
    transmit(LocalFile, RemoteFile, std::nullopt);
}

void TNMFTP::UploadRestore(const std::string& LocalFile, const std::string& RemoteFile, std::int64_t Position)
{
    transmit(LocalFile, RemoteFile, Position);
}

void TNMFTP::receive(const std::string& remote, const std::string& localFile, bool restore)
{
    OperationScope operation(*this);
    requireOneLine("RETR " + remote);
    const std::string& local = localName(remote, localFile);
    againIfDropped([&] {
        if (!ready())
            return;
        TransferScope transfer(*this);
        const bool succeeded = guardTransfer(transfer, [&] {
            const std::int64_t offset = restore ? fileSize(local) : 0;
            refuseTextRestart(textType_, offset);
            if (!openData(ctDownload))
                return false;
            if (OnPacketRecvd)
                DataSocket->OnPacketRecvd = OnPacketRecvd;
            StatusMessage(1, (restore ? "REST RETR " : "RETR ") + remote);
            TPowersock::BytesTotal = 0;
            const bool restarted = restore && restart(offset, ctDownload);
            send("RETR " + remote);
            transferSent_ = true;
            retrReply(!restore);
            const std::int64_t announced = TPowersock::BytesTotal;
            const bool connected = acceptData();
            if (OnTransactionStart)
                OnTransactionStart(this);
            std::int64_t received = 0;
            const std::optional<std::string> fault = connected ? moveData([&] {
                received = capture(local, restarted ? CaptureMode::append : CaptureMode::create);
            })
                                                               : std::nullopt;
            stopData(received);
            if (!closingReply(ctDownload, fault.has_value()))
                return false;
            if (fault)
                throw ESockError(*fault);
            // What a server announces and then does not send is a cut file, whatever it replies.
            // A restart may announce the whole file or only the rest.
            const std::int64_t arrived = received + (restarted ? offset : 0);
            if (connected && announced > 0 && arrived < announced && !Canceled && !TimedOut)
                throw ESockError("Transfer incomplete: " + std::to_string(arrived) + " of " + std::to_string(announced) +
                                 " bytes arrived; the partial file is kept");
            if (connected && !Canceled && !TimedOut && !tlsComplete(arrived, announced))
                throw ESockError("Transfer incomplete: the data connection ended without the TLS closure after " +
                                 std::to_string(arrived) + " bytes; the partial file is kept");
            return true;
        });
        transfer.release();
        if (succeeded)
            fireSuccess(ctDownload);
    });
}

void TNMFTP::transmit(const std::string& local, const std::string& remote, std::optional<std::int64_t> restartAt)
{
    OperationScope operation(*this);
    const TCmdType type = restartAt ? ctUploadRestore : ctUpload;
    const std::string name = remote.empty() ? namePart(local) : remote;
    requireOneLine("STOR " + name);
    againIfDropped([&] {
        if (!ready())
            return;
        TransferScope transfer(*this);
        const bool succeeded = guardTransfer(transfer, [&] {
            requireRegularFile(local);
            const std::int64_t size = fileSize(local);
            if (restartAt && (*restartAt < 0 || *restartAt > size))
                throw Exception("Restart offset " + std::to_string(*restartAt) + " lies outside " + local);
            refuseTextRestart(textType_, restartAt.value_or(0));
            TPowersock::BytesTotal = size;
            if (!openData(type))
                return false;
            if (OnPacketSent)
                DataSocket->OnPacketSent = OnPacketSent;
            bool restarted = false;
            if (restartAt) {
                StatusMessage(1, "REST " + std::to_string(*restartAt) + " STOR " + remote);
                restarted = restart(*restartAt, type);
            } else {
                StatusMessage(1, "STOR " + (remote.empty() ? local : remote));
            }
            send("STOR " + name);
            transferSent_ = true;
            takeReply();
            if (failed(301, 599))
                ReportFailure(LastReply, type, !restartAt);
            const bool connected = acceptData();
            if (OnTransactionStart)
                OnTransactionStart(this);
            std::optional<std::string> fault;
            if (connected && !Canceled && !TimedOut)
                fault = moveData([&] { DataSocket->SendFile(local, restarted ? *restartAt : 0); });
            stopData(std::nullopt);
            // A broken upload is told of by the server's reply, when that is a failure.
            if (!closingReply(type, fault.has_value()))
                return false;
            if (fault)
                throw ESockError(*fault);
            return true;
        });
        transfer.release();
        if (succeeded)
            fireSuccess(type);
    });
}
