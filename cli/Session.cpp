#include "cli/Session.h"

#include "cli/Errors.h"
#include "cli/ExitCode.h"
#include "cli/OneLine.h"
#include "cli/Password.h"
#include "platform/MessageQueue.h"

#include <cstdio>

namespace tolvex::cli {

namespace {

constexpr int kBinary = 2;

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
    : login_(std::move(login)), verbose_(verbose), ftp_(nullptr), progress_(showProgress, toStderr)
{
    if (interruptible)
        interrupts_.emplace(ftp_);
    ftp_.ReportLevel = verbose_ ? 1 : 0;
    // No window to keep responsive: large chunks cost far fewer receive and send calls.
    ftp_.ChunkSize = 1 << 20;
    ftp_.OnStatus = [this](TComponent*, const std::string& text) { showStatus(text); };
    ftp_.OnListItem = [this](const std::string& line) {
        if (onLine_)
            onLine_(line);
    };
    if (showProgress) {
        const auto onPacket = [this](TComponent*) {
            if (done_)
                progress_.update(done_(), ftp_.BytesTotal());
        };
        ftp_.OnPacketRecvd = onPacket;
        ftp_.OnPacketSent = onPacket;
    }
}

Session::~Session()
{
    if (password_)
        wipe(*password_);
    try {
        close();
    } catch (...) {
        // Leaving: a failed QUIT changes nothing any more.
    }
}

void Session::showStatus(const std::string& text)
{
    if (verbose_)
        toStderr(displayText(text) + "\n");
}

void Session::open(const Endpoint& server)
{
    close();
    const std::string user = login_.user.value_or(kAnonymousUser);
    if (!password_) {
        try {
            password_ = obtainPassword(user, login_.passwordFile, server.host);
        } catch (const PasswordError& e) {
            throw UsageError(e.what());
        }
    }
    ftp_.Host = server.host;
    ftp_.Port = server.port;
    ftp_.Proxy = login_.proxy ? login_.proxy->host : "";
    ftp_.ProxyPort = login_.proxy ? login_.proxy->port : 0;
    ftp_.TimeOut = login_.timeoutMs;
    ftp_.UserID = user;
    ftp_.Password = *password_;
    try {
        ftp_.Connect();
    } catch (const FTPException& e) {
        // Refused: the next open asks again rather than repeat a wrong password.
        wipe(ftp_.Password);
        wipe(*password_);
        password_.reset();
        throw NoConnection(oneLine(e.what()));
    } catch (const std::exception& e) {
        wipe(ftp_.Password);
        throw NoConnection(oneLine(e.what()));
    }
    wipe(ftp_.Password);
    ftp_.Mode(kBinary);
}

void Session::close()
{
    if (ftp_.Connected)
        ftp_.Disconnect();
}

bool Session::connected() const { return ftp_.Connected; }

TNMFTP& Session::ftp()
{
    if (!ftp_.Connected)
        throw NoConnection("not connected (open HOST first)");
    return ftp_;
}

void Session::transfer(const std::string& name, std::int64_t doneAtStart, const std::function<std::int64_t()>& done,
                       const std::function<void()>& run)
{
    ftp();
    done_ = done;
    progress_.begin(name, doneAtStart);
    const Finally stop([this] {
        progress_.end();
        done_ = nullptr;
    });
    interruptible(run);
}

void Session::list(bool parse, const std::function<void(const std::string&)>& onLine)
{
    TNMFTP& ftp = this->ftp();
    ftp.ParseList = parse;
    onLine_ = onLine;
    const Finally forget([this] { onLine_ = nullptr; });
    interruptible([&ftp] { ftp.List(); });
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
        throw CommandError(std::string("interrupted (") + e.what() + ")");
    }
}

}  // namespace tolvex::cli
