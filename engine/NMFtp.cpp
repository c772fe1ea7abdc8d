#include "engine/NMFtp.h"

#include "engine/FileTimes.h"

#include <cctype>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <string_view>

namespace {

// Owed replies are waited for this long when the idle time-out is off: a server that
// owes one and stays silent must not hold the next command for ever.
constexpr std::int32_t OWED_REPLY_BOUND_MS = 5000;
// A server that never answers QUIT holds up neither the disconnect nor the destruction.
constexpr std::int32_t QUIT_BOUND_MS = 5000;

TCmdType commandType(const std::string& text)
{
    const std::string word = NthField(text, ' ', 1) + " ";
    if (word == "CWD ")
        return ctChangeDir;
    if (word == "DELE ")
        return ctDelete;
    if (word == "MKD ")
        return ctMakeDir;
    if (word == "RMD ")
        return ctRemoveDir;
    if (text == "PWD")
        return ctCurrentDir;
    return ctDoCommand;
}

std::string upperCommandWord(const std::string& text)
{
    std::string word = NthField(text, ' ', 1);
    for (char& c : word)
        if (c >= 'a' && c <= 'z')
            c = char(c - 32);
    return word;
}

// A raw PASS is reported the way the login reports it: without the password.
std::string reportedCommand(const std::string& text) { return upperCommandWord(text) == "PASS" ? "PASS " : text; }

// Whether the server sends text after command succeeded: after TYPE A in any of its forms,
// not after another TYPE or REIN.
bool textTypeAfter(const std::string& command, bool text)
{
    const std::string word = upperCommandWord(command);
    if (word == "REIN")
        return false;
    if (word != "TYPE")
        return text;
    const std::string type = NthField(command, ' ', 2);
    return type == "A" || type == "a";
}

}  // namespace

// An operation started by a handler that the pump runs inside one of this component's
// waits (a user command during a transfer), or by an event fired in the middle of an
// exchange (a status text, an unsupported reply, a refused login, the credential prompt),
// would share the control connection, its buffer, the Canceled flag and the DataSocket
// with the running one; so would one started while a transfer holds the DataSocket. All
// are refused and the running one goes on. Outcome events fire between exchanges, so
// their handlers may start the next operation (relisting from OnSuccess, TYPE from OnConnect).
TNMFTP::OperationScope::OperationScope(TNMFTP& ftp) : ftp_(ftp), between_(ftp.between_)
{
    if (ftp.pumpDepth_ > 0 || ftp.DataSocket || (ftp.operations_ > 0 && !ftp.between_))
        throw Exception("Another command is running");
    ftp.between_ = false;
    if (ftp.operations_ == 0) {
        ftp.aborted_ = false;
        ftp.unaskedReply_.clear();
        ftp.reconnected_ = false;
        ftp.passedOn_ = false;
        ftp.dataMoving_ = false;
    }
    if (ftp.operations_++ == 0)
        ftp.outerPump_ = platform::setPump([&ftp] { ftp.pumpInside(); });
}

TNMFTP::OperationScope::~OperationScope()
{
    ftp_.between_ = between_;
    if (--ftp_.operations_ == 0) {
        platform::setPump(std::move(ftp_.outerPump_));
        ftp_.idleSince_ = std::chrono::steady_clock::now();
    }
}

void TNMFTP::pumpInside()
{
    struct Depth {
        int& depth;
        explicit Depth(int& d) : depth(d) { ++depth; }
        ~Depth() { --depth; }
    } inside(pumpDepth_);
    outerPump_();
}

TNMFTP::TNMFTP(TComponent* Owner) : TPowersock(Owner)
{
    Port = 21;
    MaxLineLength = MaxReplyLineLength;
    MaxBuffered = MaxUnreadBytes;
}

TNMFTP::~TNMFTP()
{
    TComponent::Destroying();
    Abort();
    Cancel();
    if (Connected) {
        try {
            Disconnect();
        } catch (...) {
            // destruction always completes
        }
    }
}

void TNMFTP::requireOneLine(const std::string& text)
{
    // Write stops at a NUL and the server splits at CR LF: either would send another command.
    if (text.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
        throw Exception("Refused: a command may not hold CR, LF or NUL");
    // Write would cut it and the server would wait for the rest of the line.
    if (text.size() + 2 > MAX_WRITE)
        throw Exception("Refused: a command may not be longer than " + std::to_string(MAX_WRITE - 2) + " characters");
}

namespace {

// The facts a listing shows, when FEAT offers one of them without sending it (no "*"), as
// pyftpdlib offers unix.mode; empty when all are sent already.
std::string wantedMlstFacts(const std::string& offered)
{
    static const char* const shown[] = {"type", "size", "modify", "perm", "unix.mode"};
    std::string wanted;
    bool unsent = false;
    std::size_t start = 0;
    while (start < offered.size()) {
        const std::size_t end = std::min(offered.find_first_of(";\r\n ", start), offered.size());
        std::string fact = offered.substr(start, end - start);
        start = end + 1;
        const bool sent = !fact.empty() && fact.back() == '*';
        if (sent)
            fact.pop_back();
        for (char& c : fact)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (std::find(std::begin(shown), std::end(shown), fact) == std::end(shown))
            continue;
        wanted += fact + ";";
        unsent = unsent || !sent;
    }
    return unsent ? wanted : std::string();
}

}  // namespace

// "ddd-" opens a reply that only a line starting "ddd " ends; every line between belongs to it.
bool TNMFTP::opensMultiLine(std::string_view line) { return line.size() >= 4 && line[3] == '-'; }
bool TNMFTP::endsMultiLine(std::string_view line, std::string_view first)
{
    return line.size() >= 4 && first.size() >= 3 && line.substr(0, 3) == first.substr(0, 3) && line[3] == ' ';
}

bool TNMFTP::isReply(const std::string& line)
{
    for (std::size_t i = 0; i < 3; ++i)
        if (i >= line.size() || line[i] < '0' || line[i] > '9')
            return false;
    return line.size() == 3 || std::string_view(" -\r\n").find(line[3]) != std::string_view::npos;
}

std::int16_t TNMFTP::FitReplyNumber(std::int32_t number)
{
    if (number > INT16_MAX)
        throw FTPException(LastReply);
    return static_cast<std::int16_t>(number);
}

std::int32_t TNMFTP::owedReplyBound() const { return IdleTimeOut > 0 ? IdleTimeOut : OWED_REPLY_BOUND_MS; }

bool TNMFTP::failed(std::int32_t low, std::int32_t high) const
{
    return !isReply(LastReply) || inRange(ReplyNumber, low, high);
}

void TNMFTP::dropConnection()
{
    repliesOwed_ = 0;
    RequestCloseSocket();
}

// Before a command goes out, every reply the server still owes is taken whole, and so is
// one it sends unasked; a reply left unread would answer the next command.
void TNMFTP::catchUp()
{
    if (!Connected) {
        repliesOwed_ = 0;
        return;
    }
    platform::waitAndPump(std::chrono::steady_clock::now());
    if (repliesOwed_ == 0 && Buffered() == 0)
        return;
    const ScopedValue<std::int32_t> bound(IdleTimeOut, owedReplyBound());
    try {
        while (Connected && (repliesOwed_ > 0 || Buffered() > 0)) {
            const std::string line = takeReply();
            if (!isReply(line))
                throw ESockError("Not a reply: " + line);
        }
    } catch (const Exception& e) {
        if (Connected)
            dropConnection();
        repliesOwed_ = 0;
        std::string text = e.Message;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        throw ESockError("Out of step with the server (" + text + "): connection closed");
    }
}

bool TNMFTP::droppedUnder() const
{
    return operations_ == 1 && !passedOn_ && !reconnected_ && !dataMoving_ && !Connected && ClosedByPeer && !Canceled &&
           OnConnectionRequired;
}

void TNMFTP::againIfDropped(const std::function<void()>& exchanges)
{
    try {
        exchanges();
        return;
    } catch (const EAbortError&) {
        throw;
    } catch (const ESockError&) {
        if (!droppedUnder()) {
            passedOn_ = operations_ > 1;
            throw;
        }
        reconnected_ = true;
        bool handled = false;
        {
            BetweenExchanges between(*this);
            OnConnectionRequired(handled);
        }
        if (!handled || !Connected)
            throw;
    }
    exchanges();
}

bool TNMFTP::ready()
{
    ClearCancel();
    if (!Connected && OnConnectionRequired)
        reconnected_ = true;
    {
        BetweenExchanges between(*this);  // the handler of OnConnectionRequired connects
        RequireConnection();
    }
    return Connected;
}

void TNMFTP::prepare()
{
    ready();
    catchUp();
}

void TNMFTP::fireSuccess(TCmdType type)
{
    BetweenExchanges between(*this);
    if (OnSuccess)
        OnSuccess(type);
}

void TNMFTP::ReportFailure(const std::string& reply, TCmdType type, bool reportUnsupported)
{
    if (reportUnsupported && OnUnSupportedFunction && inRange(ReplyNumber, 500, 502))
        OnUnSupportedFunction(type);
    if (!OnFailure)
        throw FTPException(reply);
    bool handled = false;
    {
        BetweenExchanges between(*this);
        OnFailure(handled, type);
    }
    if (!handled)
        throw FTPException(reply);
}

void TNMFTP::ReadReplyLines(const std::string& line, const std::function<void(const std::string&)>& onLine)
{
    if (!isReply(line) || !opensMultiLine(line))
        return;
    for (int lines = 0;; ++lines) {
        if (lines == MaxReplyLines)
            throw ESockError("Reply longer than " + std::to_string(MaxReplyLines) + " lines");
        const std::string current = ReadLn();
        StatusMessage(1, current);
        if (onLine)
            onLine(current);
        if (endsMultiLine(current, line))
            return;
    }
}

std::string TNMFTP::takeReply(const std::function<void(const std::string&)>& onLine)
{
    bool firstLineRead = false;
    try {
        ReplyNumber = 0;
        LastReply = ReadLn();
        firstLineRead = true;
        StatusMessage(1, LastReply);
        ReplyNumber = FitReplyNumber(LeadingNumber(LastReply));
        ReadReplyLines(LastReply, onLine);
    } catch (const FTPException&) {
        // A whole line whose number does not fit: read, and no success.
        repliesOwed_ = std::max(0, repliesOwed_ - 1);
        throw;
    } catch (const EAbortError&) {
        // Only the first line's wait may be cut short: a reply read in part cannot be resumed.
        if (firstLineRead && Connected)
            dropConnection();
        throw;
    } catch (const Exception&) {
        // Unread lines would answer the next commands.
        if (Connected)
            dropConnection();
        throw;
    }
    if (!(isReply(LastReply) && LastReply[0] == '1'))
        repliesOwed_ = std::max(0, repliesOwed_ - 1);
    return LastReply;
}

void TNMFTP::send(const std::string& command)
{
    passedOn_ = false;  // what fails from here on is this operation's own
    requireOneLine(command);
    catchUp();
    if (Canceled)
        throw EAbortError("Socket send aborted");
    try {
        Writeln(command);
    } catch (const Exception&) {
        // A command sent in part would be joined to the next one.
        if (Connected)
            dropConnection();
        throw;
    }
    ++repliesOwed_;
}

std::string TNMFTP::exchange(const std::string& command)
{
    send(command);
    return takeReply();
}

std::string TNMFTP::Transaction(const std::string& command)
{
    OperationScope operation(*this);
    return exchange(command);
}

bool TNMFTP::failureReplyAhead() const
{
    const auto* buffer = dynamic_cast<const TMemoryStream*>(RecvStream);
    if (!buffer || Buffered() < 4)
        return false;
    const std::string start(buffer->Memory(), 4);
    return isReply(start) && inRange(LeadingNumber(start), 400, 599);
}

void TNMFTP::Connect()
{
    OperationScope operation(*this);
    ClearCancel();
    if (Connected)
        return;
    requireOneLine(userCommand());
    requireOneLine("PASS " + Password);
    epsvRefused_ = false;
    textType_ = false;
    features_.clear();
    TPowersock::Connect();
    try {
        login();
    } catch (...) {
        try {
            BetweenExchanges between(*this);
            // A login broken off by Abort is not kept waiting for the server's goodbye.
            if (Canceled)
                dropConnection();
            else
                Disconnect();
        } catch (const Exception&) {
            // the login's own error is the one to report
        }
        StatusMessage(1, "Disconnected");
        throw;
    }
}

void TNMFTP::refuseLogin()
{
    if (OnConnectionFailed)
        OnConnectionFailed(this);
    throw FTPException(LastReply);
}

// Through a proxy, USER also names the server the proxy connects to.
std::string TNMFTP::userCommand() const { return Proxy.empty() ? "USER " + UserID : "USER " + UserID + "@" + Host; }

void TNMFTP::login()
{
    protectedData_ = false;
    trustedByUser_ = false;
    if (Security == TFtpSecurity::Implicit)
        secureControl();
    repliesOwed_ = 1;  // the greeting
    takeReply();
    // The server will not serve this session; its reason is the error.
    if (ReplyNumber == 421 || ReplyNumber == 426)
        refuseLogin();
    if (Security == TFtpSecurity::ExplicitIfOffered || Security == TFtpSecurity::ExplicitRequired)
        negotiateAuth();
    if ((UserID.empty() || Password.empty()) && OnAuthenticationNeeded) {
        bool handled = false;
        OnAuthenticationNeeded(handled);
    }
    requireOneLine(userCommand());
    requireOneLine("PASS " + Password);
    StatusMessage(1, "USER " + UserID);
    exchange(userCommand());
    if (failed(401, 599))
        refuseLogin();
    if (ReplyNumber == 331) {
        StatusMessage(1, "PASS ");
        exchange("PASS " + Password);
        if (failed(401, 599))
            refuseLogin();
    }
    if (Encrypted())
        protectData();
    if (UseFeatures)
        askFeatures();
    BetweenExchanges between(*this);
    if (OnConnect)
        OnConnect(this);
}

void TNMFTP::askFeatures()
{
    StatusMessage(1, "FEAT");
    send("FEAT");
    std::string mlstFacts;
    takeReply([this, &mlstFacts](const std::string& line) {
        // Feature lines start with a space; the closing "211 End" does not.
        if (line.empty() || line[0] != ' ')
            return;
        std::string name;
        std::size_t i = 1;
        for (; i < line.size() && line[i] != ' ' && line[i] != '\r' && line[i] != '\n'; ++i)
            name += static_cast<char>(std::toupper(static_cast<unsigned char>(line[i])));
        if (!name.empty())
            features_.insert(name);
        if (name == "MLST")
            mlstFacts = line.substr(std::min(i + 1, line.size()));
    });
    if (failed(400, 599))
        features_.clear();
    if (features_.count("UTF8")) {
        StatusMessage(1, "OPTS UTF8 ON");
        exchange("OPTS UTF8 ON");
    }
    if (const std::string facts = wantedMlstFacts(mlstFacts); features_.count("MLST") && !facts.empty()) {
        StatusMessage(1, "OPTS MLST " + facts);
        exchange("OPTS MLST " + facts);
    }
}

void TNMFTP::Disconnect()
{
    OperationScope operation(*this);
    ClearCancel();
    if (!Connected)
        return;
    StatusMessage(1, "QUIT");
    const ScopedValue<std::int32_t> bound(IdleTimeOut, IdleTimeOut > 0 ? std::min(IdleTimeOut, QUIT_BOUND_MS) : QUIT_BOUND_MS);
    directoryList_.reset();
    Vendor = fvDetect;
    // A server that still owes an aborted command its reply may answer QUIT with it: the
    // replies are taken as they come, and none of them stops the close.
    if (repliesOwed_ > 0) {
        try {
            Writeln("QUIT");
            ++repliesOwed_;
            while (Connected && repliesOwed_ > 0)
                takeReply();
        } catch (const Exception&) {
            // closing is what was asked for
        }
        repliesOwed_ = 0;
        if (Connected)
            TPowersock::Disconnect();
        return;
    }
    try {
        exchange("QUIT");
        if (failed(301, 599))
            throw FTPException(LastReply);
    } catch (...) {
        try {
            // A server that closed, or a silent one given up, has closed the connection already.
            if (Connected)
                TPowersock::Disconnect();
        } catch (const Exception&) {
            // the QUIT's own error is the one to report
        }
        throw;
    }
    TPowersock::Disconnect();
}

void TNMFTP::DoCommand(const std::string& CommandStr)
{
    OperationScope operation(*this);
    requireOneLine(CommandStr);
    const TCmdType type = commandType(CommandStr);
    againIfDropped([&] {
        prepare();
        StatusMessage(1, reportedCommand(CommandStr));
        exchange(CommandStr);
        // A folder name comes only with 257: any other answer to PWD is none.
        if (failed(400, 599) || (type == ctCurrentDir && ReplyNumber != 257)) {
            ReportFailure(LastReply, type, true);
        } else {
            textType_ = textTypeAfter(CommandStr, textType_);
            fireSuccess(type);
        }
    });
}

std::optional<std::time_t> TNMFTP::ModifiedTime(const std::string& Path)
{
    OperationScope operation(*this);
    std::string reply;
    againIfDropped([&] {
        prepare();
        reply = exchange("MDTM " + Path);
    });
    while (!reply.empty() && std::isspace(static_cast<unsigned char>(reply.back())))
        reply.pop_back();
    return ReplyNumber == 213 && reply.size() > 4 ? ParseFtpTime(reply.substr(4)) : std::nullopt;
}

void TNMFTP::ChangeDir(const std::string& DirName) { DoCommand("CWD " + DirName); }
void TNMFTP::MakeDir(const std::string& DirName) { DoCommand("MKD " + DirName); }
void TNMFTP::RemoveDir(const std::string& DirName) { DoCommand("RMD " + DirName); }
void TNMFTP::Delete(const std::string& Filename) { DoCommand("DELE " + Filename); }
void TNMFTP::Reinitialize() { DoCommand("REIN"); }

void TNMFTP::Mode(int TheMode)
{
    switch (TheMode) {
    case 1:
        DoCommand("TYPE A");
        break;
    case 2:
        DoCommand("TYPE I");
        break;
    case 3:
        DoCommand("TYPE L 8");
        break;
    default:
        break;
    }
}

void TNMFTP::Rename(const std::string& Filename, const std::string& FileName2)
{
    OperationScope operation(*this);
    requireOneLine("RNFR " + Filename);
    requireOneLine("RNTO " + FileName2);
    againIfDropped([&] {
        prepare();
        StatusMessage(1, "RNFR " + Filename);
        exchange("RNFR " + Filename);
        if (failed(352, 599))
            ReportFailure(LastReply, ctRename, false);
        StatusMessage(1, "RNTO " + FileName2);
        exchange("RNTO " + FileName2);
        if (failed(301, 599))
            ReportFailure(LastReply, ctRename, true);
        else
            fireSuccess(ctRename);
    });
}
