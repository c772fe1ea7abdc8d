#include "cli/Session.h"

#include "cli/Errors.h"
#include "cli/ExitCode.h"
#include "cli/FailureText.h"
#include "cli/Netrc.h"
#include "cli/OneLine.h"
#include "cli/Password.h"
#include "cli/Places.h"
#include "cli/TerminalWidth.h"
#include "engine/JobLogin.h"
#include "platform/AsyncSocket.h"
#include "platform/MessageQueue.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string_view>

namespace tolvex::cli {

namespace {

constexpr int kBinary = 2;

// Ctrl-C stopped a transfer; the transfer says what is left of it.
class Interrupted : public std::runtime_error {
public:
    Interrupted() : std::runtime_error("interrupted") {}
};

void toStderr(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stderr); }

template <typename Cleanup>
class Finally {
public:
    explicit Finally(Cleanup cleanup) : cleanup_(std::move(cleanup)) {}
    ~Finally() { cleanup_(); }
    Finally(const Finally&) = delete;
    Finally& operator=(const Finally&) = delete;

private:
    Cleanup cleanup_;
};

}  // namespace

Session::Session(Login login, bool verbose, bool showProgress, bool interruptible)
    : login_(std::move(login)),
      verbose_(verbose),
      showProgress_(showProgress),
      ftp_(nullptr),
      progress_(showProgress, toStderr, ProgressClock::now, terminalWidth)
{
    if (interruptible)
        interrupts_.emplace(ftp_);
    // Every reply line reaches showStatus, for quote; only -v shows them.
    ftp_.ReportLevel = 1;
    // No window to keep responsive: large chunks cost far fewer receive and send calls.
    ftp_.ChunkSize = 1 << 20;
    // FEAT after the login: UTF-8 names where offered, and MLSD's facts for the parsed listing.
    ftp_.UseFeatures = true;
    ftp_.OnStatus = [this](TComponent*, const std::string& text) { showStatus(text); };
    ftp_.OnListItem = [this](const std::string& line) {
        if (onLine_)
            onLine_(line);
    };
    if (showProgress) {
        silence_.emplace(login_.timeoutMs, [](const std::string& text) { toStderr(text + "\n"); });
        const auto onPacket = [this](TComponent*) {
            silence_->activity();
            if (done_)
                progress_.update(done_(), ftp_.BytesTotal() > 0 ? ftp_.BytesTotal() : expectedTotal_);
        };
        ftp_.OnPacketRecvd = onPacket;
        ftp_.OnPacketSent = onPacket;
    }
}

Session::~Session()
{
    forgetPassword();
    try {
        close();
    } catch (...) {
        // Leaving: a failed QUIT changes nothing any more.
    }
}

void Session::showStatus(const std::string& text)
{
    if (silence_)
        silence_->activity();
    if (onStatus_)
        onStatus_(text);
    if (!verbose_)
        return;
    toStderr(displayText(shown(text)) + "\n");
}

std::string Session::shown(std::string_view text) const
{
    return login_.charset == platform::Charset::automatic ? std::string(text) : platform::decodeName(text, login_.charset);
}

void Session::setUser(const std::optional<std::string>& user)
{
    if (login_.user == user)
        return;
    login_.user = user;
    forgetPassword();
}

void Session::forgetPassword()
{
    if (password_)
        wipe(*password_);
    password_.reset();
}

void Session::announce(const std::string& text)
{
    if (!showProgress_)
        return;
    toStderr(text + "\n");
    silence_->activity();
}

void Session::open(const Endpoint& server)
{
    close();
    folder_.clear();
    std::optional<NetrcEntry> netrc;
    if (!login_.passwordFile || !login_.user)
        netrc = netrcFor(server.host);
    const std::string user = login_.user.value_or(netrc && netrc->login ? *netrc->login : kAnonymousUser);
    const bool netrcFits = netrc && netrc->password && netrc->login.value_or(user) == user;
    if (server_ == std::nullopt || server_->host != server.host)
        forgetPassword();
    if (!password_) {
        try {
            password_ = knownPassword(user, login_.passwordFile, netrcFits ? netrc->password : std::nullopt);
        } catch (const PasswordError& e) {
            throw UsageError(e.what());
        }
    }
    if (netrc && netrc->password)
        wipe(*netrc->password);
    server_ = server;
    ftp_.Host = server.host;
    ftp_.Port = server.port;
    ftp_.Proxy = login_.proxy ? login_.proxy->host : "";
    ftp_.ProxyPort = login_.proxy ? login_.proxy->port : 0;
    ftp_.TimeOut = login_.timeoutMs;
    ftp_.IdleTimeOut = login_.timeoutMs;
    ftp_.Passive = login_.passive;
    certificateRefused_ = false;
    secureWith(schemeTls_.value_or(login_.tls));
    ftp_.UserID = user;
    ftp_.Password = password_.value_or("");
    const Endpoint reached = login_.proxy ? *login_.proxy : server;
    const std::string place = login_.proxy ? "proxy " + reached.host : reached.host;
    const auto connecting = [this, place, port = reached.port](const std::string& address) {
        announce("Connecting to " + displayText(place) + (address.empty() ? "" : " (" + address + ")") + " port " +
                 std::to_string(port) + "\u2026");
    };
    ftp_.OnHostResolved = [this, connecting](TComponent*) { connecting(platform::addressText(ftp_.SockAddr)); };
    // Asked only once the server is reached and greets: a host that is not there asks nothing.
    ftp_.OnAuthenticationNeeded = [this, user, host = server.host](bool& handled) {
        if (password_)
            return;
        password_ = askPasswordFor(user, host);
        ftp_.Password = *password_;
        handled = true;
    };
    if (silence_)
        silence_->activity();
    // Held before the line shows: a Ctrl-C right after it stops the open, never the program.
    const InterruptibleTransfer stop(Stops::Connect);
    if (platform::SockAddrIn literal; platform::parseAddressLiteral(reached.host, literal))
        connecting("");
    try {
        ftp_.Connect();
    } catch (const PasswordInterrupted&) {
        wipe(ftp_.Password);
        throw NoConnection("interrupted");
    } catch (const PasswordError& e) {
        wipe(ftp_.Password);
        throw UsageError(e.what());
    } catch (const FTPException& e) {
        // Refused: the next open asks again rather than repeat a wrong password.
        wipe(ftp_.Password);
        forgetPassword();
        throw NoConnection(oneLine(e.what()));
    } catch (const std::exception& e) {
        wipe(ftp_.Password);
        if (stop.interrupted())
            throw NoConnection("interrupted");
        // The user's own refusal, or none possible here: a failed command, not a missing host.
        if (certificateRefused_)
            throw std::runtime_error(oneLine(e.what()));
        throw NoConnection(openFailureText(oneLine(e.what()), reached, login_.proxy.has_value()));
    }
    wipe(ftp_.Password);
    ++logins_;
    if (ftp_.Encrypted())
        announce("Encrypted: " + ftp_.SecurityText() + ".");
    setMode(kBinary);
    reconnectable_ = true;
    announce("Logged in as " + displayText(user) + ".");
}

// A 421 came unasked: the server is closing the connection (RFC 959), whether or not its close
// has arrived yet.
bool Session::closingReplyAhead() const { return ftp_.UnaskedReply().starts_with("421"); }

void Session::enteredFolder(const std::string& path)
{
    folder_ = folder_.empty() ? path : remotePath(folder_, path);
}

void Session::reconnectIfDropped()
{
    if (!reconnectable_)
        return;
    // A close that came while nothing ran is taken now.
    if (ftp_.Connected)
        platform::waitAndPump(std::chrono::steady_clock::now());
    if (ftp_.Connected && !closingReplyAhead())
        return;
    // The server's last word, such as an idle time-out's 421, taken by the engine when it came.
    const std::string reason = ftp_.UnaskedReply().empty() ? std::string("the connection was lost")
                                                           : "the server closed the connection: " + ftp_.UnaskedReply();
    if (ftp_.Connected)
        ftp_.TPowersock::Disconnect();  // no QUIT: the server is closing it
    toStderr("tolvex-cli: " + displayText(reason) + "; connecting again to " + displayText(server_->host) + " port " +
             std::to_string(server_->port) + "\n");
    const int mode = mode_;
    const std::string folder = folder_;
    reconnectable_ = false;
    open(*server_);
    if (mode != kBinary)
        setMode(mode);
    if (folder.empty())
        return;
    try {
        ftp_.ChangeDir(folder);
        folder_ = folder;
    } catch (const FTPException& e) {
        // Gone meanwhile: the command still runs, from the login folder.
        toStderr("tolvex-cli: " + displayText(folder) + ": cannot go back there (" + displayText(oneLine(e.what())) +
                 "); in the login folder\n");
    }
}

void Session::setMode(int mode)
{
    ftp().Mode(mode);
    mode_ = mode;
}

std::function<void(TNMFTP&)> Session::prepareLike() const { return LoginLike(ftp_, password_.value_or("")); }

void Session::close()
{
    reconnectable_ = false;
    if (ftp_.Connected)
        ftp_.Disconnect();
}

bool Session::connected() const { return ftp_.Connected; }

void Session::setPassive(bool passive)
{
    login_.passive = passive;
    ftp_.Passive = passive;
}

TNMFTP& Session::ftp()
{
    if (!ftp_.Connected)
        throw NoConnection("not connected (open HOST first)");
    return ftp_;
}

void Session::transfer(const TransferJob& job, const std::function<void()>& run)
{
    ftp();
    done_ = job.done;
    expectedTotal_ = job.expectedTotal;
    progress_.begin(job.shown, job.doneAtStart);
    bool succeeded = false;
    const Finally stop([&] {
        progress_.end(succeeded);
        done_ = nullptr;
        expectedTotal_ = 0;
    });
    try {
        interruptible(run);
        succeeded = true;
    } catch (const Interrupted&) {
        if (!job.download)
            throw CommandError("interrupted");
        std::error_code error;
        const auto kept = std::filesystem::file_size(job.localFile, error);
        throw CommandError("interrupted; " + std::to_string(error ? 0 : kept) + " bytes kept in " + job.localFile +
                           " (reget goes on from there)");
    } catch (const EStreamError& e) {
        const int error = errno;
        throw CommandError(fileFailureText(oneLine(e.what()), job.localFile, error));
    }
}

void Session::list(bool parse, const std::string& options, const std::function<void(const std::string&)>& onLine, Links links)
{
    TNMFTP& ftp = this->ftp();
    ftp.ParseList = parse;
    ftp.ListByMlsd = links == Links::MayLookLikeTargets;
    onLine_ = onLine;
    const Finally forget([this] { onLine_ = nullptr; });
    interruptible([&ftp, &options] { ftp.List(options); });
}

void Session::command(const std::string& text, const std::function<void(const std::string&)>& shown)
{
    TNMFTP& ftp = this->ftp();
    bool echoed = false;
    onStatus_ = [&](const std::string& line) {
        // The first status is the command itself.
        if (echoed)
            shown(line);
        echoed = true;
    };
    const Finally forget([this] { onStatus_ = nullptr; });
    ftp.DoCommand(text);
}

void Session::interruptible(const std::function<void()>& run)
{
    const InterruptibleTransfer transfer;
    try {
        run();
    } catch (const std::exception& e) {
        if (!transfer.interrupted())
            throw;
        // The engine has already taken the server's late answer to the broken transfer.
        throw Interrupted();
    }
}

}  // namespace tolvex::cli
