/*
 * Runs a pyftpdlib server as a child process, with a Python script passed on the command line and
 * its settings as arguments. Each constructor stores its settings and then calls launch, which
 * binds the listening socket itself, hands it to the child and waits for the FTP greeting. The
 * child writes to a log file, which is both the text of error messages and the channel through
 * which the server reports back. dropSessions relies on that: it sends SIGUSR1 and watches the log
 * for the script's confirmation.
 */
#include "tests/support/RealFtpServer.h"

#include <signal.h>

#include <atomic>
#include <thread>
#include <stdexcept>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace tolvex::test {

namespace {

using namespace std::chrono_literals;

// Only the system interpreter has the Debian pyftpdlib package; another python3 may come first on PATH.
constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kLogName = "pyftpdlib.log";
// Bounds the wait for the greeting and the wait in dropSessions. The message in launch spells out
// 10 s, so change both together.
constexpr auto kStartBound = 10s;
// What the server logs once it has ended the sessions dropSessions() asked it to end.
constexpr std::string_view kDropped = "sessions dropped";

// pyftpdlib's own launcher binds by number and has no throttling; this one serves the socket
// it is handed, so no other server can answer on its port, and throttles when asked to.
constexpr const char* kServe = R"(import logging, signal, socket, sys, time
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import ActiveDTP, DTPHandler, FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer
user, password, root, limit, per_ip, drop, byte_names, idle = sys.argv[1:9]
logging.basicConfig(level=logging.INFO)
authorizer = DummyAuthorizer()
authorizer.add_user(user, password, root, perm="elradfmwMT")
FTPHandler.authorizer = authorizer
# A connected active channel hands its socket on but keeps its number, and the session closes
# it again at its next PORT: with several sessions that number may by then be another one's
# new data socket, which is unregistered and never served ("421 Active data channel timed out").
handed_on = ActiveDTP.handle_connect
def handle_connect(self):
    handed_on(self)
    self._fileno = None
ActiveDTP.handle_connect = handle_connect
# pyftpdlib's own bound starts counting only after the first second's worth, so a file of less
# than twice the limit went at full speed; this one holds every transfer to it from the first byte.
# A data connection the client closed before it was accepted is closed by the base's constructor,
# before it has a throttler to cancel: without this the server died of it.
class SteadyDTPHandler(ThrottledDTPHandler):
    _throttler = None
    def _throttle_bandwidth(self, len_chunk, max_speed):
        now = time.monotonic()
        if not self._datacount:
            self._timenext = now
        self._datacount += len_chunk
        due = self._timenext + self._datacount / max_speed
        if due <= now:
            return
        def unsleep():
            self.add_channel(events=self.ioloop.READ if self.receive else self.ioloop.WRITE)
        self.del_channel()
        self._cancel_throttler()
        self._throttler = self.ioloop.call_later(due - now, unsleep, _errback=self.handle_error)
if int(limit) > 0:
    SteadyDTPHandler.read_limit = SteadyDTPHandler.write_limit = int(limit)
    FTPHandler.dtp_handler = SteadyDTPHandler
class DroppingDTPHandler(DTPHandler):
    dropped = False
    def send(self, data):
        sent = super().send(data)
        if not DroppingDTPHandler.dropped and self.tot_bytes_sent >= int(drop):
            DroppingDTPHandler.dropped = True
            self.cmd_channel.close()
        return sent
if int(drop) > 0:
    FTPHandler.dtp_handler = DroppingDTPHandler
    FTPHandler.use_sendfile = False
if byte_names == "1":
    import pyftpdlib.handlers as handlers
    FTPHandler.unicode_errors = "surrogateescape"
    FTPHandler.push = lambda self, s: handlers.asynchat.async_chat.push(self, s.encode("utf8", "surrogateescape"))
if int(idle) > 0:
    FTPHandler.timeout = int(idle)
FTPServer.max_cons_per_ip = int(per_ip)
server = FTPServer(socket.socket(fileno=3), FTPHandler)
# SIGUSR1 ends every session as a server going down does; the loop, not the signal, closes them.
drops = []
signal.signal(signal.SIGUSR1, lambda *_: drops.append(1))
def drop_sessions():
    if not drops:
        return
    drops.clear()
    for handler in list(server.ioloop.socket_map.values()):
        if isinstance(handler, FTPHandler):
            handler.respond("421 Session ended by the server.")
            handler.close_when_done()
    logging.info("sessions dropped")
server.ioloop.call_every(0.05, drop_sessions)
server.serve_forever()
)";

// Two servers never share a login, so a client that reached the wrong one is refused, not served.
std::string ownPassword(const std::string& given) {
    // The process id separates test processes running side by side, and the counter separates
    // servers within one. "secret" becomes "secret-4242-1" for the first server of process 4242.
    // The counter is atomic because servers may be started from several threads.
    static std::atomic<unsigned> servers{0};
    return given + "-" + std::to_string(::getpid()) + "-" + std::to_string(++servers);
}

}  // namespace

// A foreign PYTHONHOME or PYTHONPATH would point the system interpreter at another one's modules.
std::vector<std::string> pythonEnvironment() {
    // The child gets exactly this list and inherits nothing else, so all other variables have to
    // be copied over.
    std::vector<std::string> result;
    for (const std::string& text : currentEnvironment()) {
        if (!text.starts_with("PYTHONHOME=") && !text.starts_with("PYTHONPATH=") &&
            !text.starts_with("PYTHONUNBUFFERED=")) {
            result.push_back(text);
        }
    }
    // An inherited value was left out above, so the name appears once. Unbuffered output reaches
    // the log file as it is written, which matters when the log is read while the server runs.
    result.emplace_back("PYTHONUNBUFFERED=1");
    return result;
}

// A limit of 0 means no throttling: the script installs its throttled handler only for a value
// above 0.
RealFtpServer::RealFtpServer(std::string user, std::string password)
    : RealFtpServer(Throttled{0}, std::move(user), std::move(password)) {}

RealFtpServer::RealFtpServer(Throttled throttle, std::string user, std::string password)
    : RealFtpServer(Limits{throttle.bytesPerSecond, 0, 0}, std::move(user), std::move(password)) {}

// password_ is the altered password, not the one given, and the same string goes to the server.
// The folders, login and limits must be set before launch, which reads them all.
RealFtpServer::RealFtpServer(Limits limits, std::string user, std::string password)
    : root_("tolvex-ftp-root"), logDir_("tolvex-ftp-log"), user_(std::move(user)),
      password_(ownPassword(password)), limits_(limits) {
    launch();
}

RealFtpServer::RealFtpServer(OnIpv6, std::string user, std::string password)
    : root_("tolvex-ftp-root"), logDir_("tolvex-ftp-log"), user_(std::move(user)), password_(ownPassword(password)),
      ipv6_(true) {
    launch();
}

// Makes the script decode file names with surrogateescape, so that bytes which aren't valid UTF-8
// survive the way in and out unchanged.
RealFtpServer::RealFtpServer(ByteNames, std::string user, std::string password)
    : root_("tolvex-ftp-root"), logDir_("tolvex-ftp-log"), user_(std::move(user)), password_(ownPassword(password)),
      byteNames_(true) {
    launch();
}

RealFtpServer::~RealFtpServer() = default;

void RealFtpServer::dropSessions() {
    // The log only grows, so lines of earlier drops are still in it. A call therefore waits for
    // one more: after two drops it starts at 2 and ends when the count differs.
    const auto count = [this] {
        const std::string text = log();
        std::size_t found = 0;
        for (std::size_t at = text.find(kDropped); at != std::string::npos; at = text.find(kDropped, at + 1))
            ++found;
        return found;
    };
    // Counted before the signal is sent. Taken afterwards, it could already include the new line,
    // and the loop would wait for another until it timed out.
    const std::size_t before = count();
    // By default SIGUSR1 would kill the process. The script installs its handler before it starts
    // serving, and launch returns only after a greeting, so the handler is in place by now.
    if (::kill(process_->pid(), SIGUSR1) != 0)
        throwErrno("kill");
    // The server's loop takes the signal within 50 ms; its log line says when it has.
    for (const Deadline deadline = after(kStartBound); count() == before;) {
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("pyftpdlib did not end its sessions:\n" + log());
        std::this_thread::sleep_for(10ms);
    }
}

std::string RealFtpServer::log() const {
    // The file may not exist yet, for example when the child failed early. An empty string keeps
    // the error messages that append the log working.
    return logDir_.exists(kLogName) ? logDir_.read(kLogName) : std::string();
}

void RealFtpServer::launch() {
    {
        // Bound here, so the port is known before the child runs and the kernel queues connections
        // until the server accepts them. The block's end closes this copy.
        const UniqueFd listener = listenOnLoopback(16, ipv6_);
        port_ = localPort(listener.get());
        // The values after the script must match its sys.argv[1:9] in number and order. With -c,
        // argv[0] is "-c", so the user is argument 1 and the idle time argument 8; a new setting
        // needs both places changed. The listener becomes descriptor 3, which the script opens
        // with fileno=3.
        process_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{kPython, "-c", kServe, user_, password_, root_.path().string(),
                                     std::to_string(limits_.bytesPerSecond), std::to_string(limits_.connectionsPerClient),
                                     std::to_string(limits_.dropAfterBytes), byteNames_ ? "1" : "0",
                                     std::to_string(limits_.idleSeconds)},
            pythonEnvironment(), logDir_.path() / kLogName, listener.get());
    }
    // Only the child holds the socket now: the greeting comes from it or the connection is reset.
    if (!greetsOnLoopbackOf(port_, after(kStartBound), ipv6_)) {
        // Asked before stop(), which ends the process itself; afterwards the answer couldn't tell
        // a server that died from one that was merely silent.
        const bool died = process_->exited();
        process_->stop();
        throw std::runtime_error(std::string(died ? "pyftpdlib exited before greeting" : "pyftpdlib did not greet within 10 s") +
                                 " on port " + std::to_string(port_) + ":\n" + log());
    }
}

}  // namespace tolvex::test
