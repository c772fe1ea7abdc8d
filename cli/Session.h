#pragma once
// One FTP connection on the engine, with the console's view of it: the conversation on stderr
// when verbose, the progress line, and listing lines handed to whoever asked for them.
#include "cli/Interrupt.h"
#include "cli/Options.h"
#include "cli/Progress.h"
#include "engine/NMFtp.h"

#include <cstdio>
#include <functional>
#include <optional>
#include <string>

namespace tolvex::cli {

struct Login {
    std::optional<std::string> user;  // none: anonymous
    std::optional<std::string> passwordFile;
    std::optional<Endpoint> proxy;
    std::int32_t timeoutMs = 0;
};

class Session {
public:
    // With interruptible, Ctrl-C stops a running transfer instead of the program.
    Session(Login login, bool verbose, bool showProgress, bool interruptible);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Connects, logs in and switches to binary; throws NoConnection.
    void open(const Endpoint& server);
    void close();
    bool connected() const;
    // Throws NoConnection unless connected.
    TNMFTP& ftp();

    // Runs a transfer with the progress line; done() reads the bytes of the file so far.
    void transfer(const std::string& name, std::int64_t doneAtStart, const std::function<std::int64_t()>& done,
                  const std::function<void()>& run);
    // Lists the remote folder; each line goes to onLine as the server sent it, without its end.
    void list(bool parse, const std::function<void(const std::string&)>& onLine);

private:
    void showStatus(const std::string& text);
    // Runs a data transfer that Ctrl-C may stop.
    void interruptible(const std::function<void()>& run);

    Login login_;
    bool verbose_;
    TNMFTP ftp_;
    std::optional<TransferInterrupts> interrupts_;
    Progress progress_;
    std::optional<std::string> password_;
    std::function<void(const std::string&)> onLine_;
    std::function<std::int64_t()> done_;
};

}  // namespace tolvex::cli
