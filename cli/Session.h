#pragma once
// One FTP connection on the engine, with the console's view of it: the conversation on stderr
// when verbose, the progress line and summaries, and listing lines handed to whoever asked.
#include "cli/Interrupt.h"
#include "cli/Options.h"
#include "cli/Progress.h"
#include "cli/SilenceNotice.h"
#include "engine/NMFtp.h"
#include "platform/Charset.h"

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tolvex::cli {

struct Login {
    std::optional<std::string> user;  // none: from ~/.netrc, else anonymous
    std::optional<std::string> passwordFile;
    std::optional<Endpoint> proxy;
    std::int32_t timeoutMs = 0;  // of the look-up, the connect and every silence; 0: none
    bool passive = true;
    TlsChoice tls = TlsChoice::Auto;
    std::optional<std::string> trustFingerprint;
    platform::Charset charset = platform::Charset::automatic;  // of the server's names
};

struct TransferJob {
    std::string shown;      // the name on the progress line and in the summary
    std::string localFile;  // what a local read or write failure names
    std::int64_t doneAtStart = 0;
    std::int64_t expectedTotal = 0;  // 0: unknown; the server's own count wins
    std::function<std::int64_t()> done;  // the bytes of the file so far
    bool download = false;  // into localFile, whose bytes an interrupt keeps
};

class Session {
public:
    // With interruptible, Ctrl-C stops a running transfer instead of the program. showProgress
    // draws the progress line and the summaries.
    Session(Login login, bool verbose, bool showProgress, bool interruptible);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Connects, logs in and switches to binary; throws NoConnection.
    void open(const Endpoint& server);
    // The user of the next open (none: from ~/.netrc, else anonymous); a password given for
    // another user is forgotten.
    void setUser(const std::optional<std::string>& user);
    // The server of the last open, for "user NAME" to log in again.
    const std::optional<Endpoint>& server() const { return server_; }
    // Counts the logins, so that what was learnt of a server can tell it is still the same one.
    int logins() const { return logins_; }
    void close();
    bool connected() const;
    // Passive (the client opens the data connections) or active, now and for the next open.
    void setPassive(bool passive);
    // Throws NoConnection unless connected.
    TNMFTP& ftp();
    bool showsProgress() const { return showProgress_; }
    // TYPE: 1 ASCII, 2 binary (what a login sets); another connection copies it.
    void setMode(int mode);
    // Sets a fresh component up as this connection is, for more connections to the same server.
    std::function<void(TNMFTP&)> prepareLike() const;
    int mode() const { return mode_; }
    platform::Charset charset() const { return login_.charset; }
    // A text that holds the server's names as the user is to read it: in UTF-8 with a chosen
    // set, as it is with automatic.
    std::string shown(std::string_view text) const;
    Progress& progress() { return progress_; }

    void transfer(const TransferJob& job, const std::function<void()>& run);
    // Lists the remote folder; each line goes to onLine as the server sent it, without its end.
    void list(bool parse, const std::function<void(const std::string&)>& onLine);
    // Sends text; returns every line of the reply. Throws FTPException on a failure reply, after
    // the lines were handed to shown.
    void command(const std::string& text, const std::function<void(const std::string&)>& shown);
    // What the address of the next open asks for, in place of --tls; none: --tls.
    void setSchemeTls(std::optional<TlsChoice> choice) { schemeTls_ = choice; }

private:
    void showStatus(const std::string& text);
    void forgetPassword();
    // A line for the person waiting at the terminal; none with -q or without a terminal.
    void announce(const std::string& text);
    // The engine's security from the --tls choice, with the console's answers to its questions.
    void secureWith(TlsChoice choice);
    // Runs a data transfer that Ctrl-C may stop.
    void interruptible(const std::function<void()>& run);

    Login login_;
    bool verbose_;
    bool showProgress_;
    TNMFTP ftp_;
    std::optional<TransferInterrupts> interrupts_;
    Progress progress_;
    std::optional<SilenceNotice> silence_;  // on a terminal, unless -q
    std::optional<std::string> password_;
    std::optional<Endpoint> server_;
    std::function<void(const std::string&)> onLine_;
    std::function<void(const std::string&)> onStatus_;
    std::function<std::int64_t()> done_;
    std::int64_t expectedTotal_ = 0;
    int logins_ = 0;
    int mode_ = 2;
    bool certificateRefused_ = false;
    std::optional<TlsChoice> schemeTls_;  // what an ftps:// or ftpes:// address asks for
};

}  // namespace tolvex::cli
