#include "tests/support/RealFtpServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <stdexcept>
#include <string_view>
#include <vector>

extern char** environ;

namespace tolvex::test {

namespace {

using namespace std::chrono_literals;

// Only the system interpreter has the Debian pyftpdlib package; another python3 may come first on PATH.
constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kLogName = "pyftpdlib.log";
constexpr int kLaunchAttempts = 5;
constexpr auto kStartBound = 10s;
constexpr auto kStopBound = 3s;

// pyftpdlib's command line has no throttling, so a throttled server is started from this.
constexpr const char* kThrottledServer = R"(import logging, sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer
host, port, root, user, password, limit = sys.argv[1:7]
logging.basicConfig(level=logging.INFO)
authorizer = DummyAuthorizer()
authorizer.add_user(user, password, root, perm="elradfmwMT")
ThrottledDTPHandler.read_limit = ThrottledDTPHandler.write_limit = int(limit)
FTPHandler.authorizer = authorizer
FTPHandler.dtp_handler = ThrottledDTPHandler
FTPServer((host, int(port)), FTPHandler).serve_forever()
)";

std::uint16_t freePort() {
    const UniqueFd probe = listenOnLoopback();
    return localPort(probe.get());
}

// A foreign PYTHONHOME or PYTHONPATH would point the system interpreter at another one's modules.
std::vector<std::string> childEnvironment() {
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text = *entry;
        if (!text.starts_with("PYTHONHOME=") && !text.starts_with("PYTHONPATH=") &&
            !text.starts_with("PYTHONUNBUFFERED=")) {
            result.emplace_back(text);
        }
    }
    result.emplace_back("PYTHONUNBUFFERED=1");
    return result;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (std::string& text : strings) {
        result.push_back(text.data());
    }
    result.push_back(nullptr);
    return result;
}

}  // namespace

RealFtpServer::RealFtpServer(std::string user, std::string password)
    : RealFtpServer(Throttled{0}, std::move(user), std::move(password)) {}

RealFtpServer::RealFtpServer(Throttled throttle, std::string user, std::string password)
    : root_("tolvex-ftp-root"), logDir_("tolvex-ftp-log"), user_(std::move(user)), password_(std::move(password)),
      throttle_(throttle.bytesPerSecond) {
    for (int attempt = 0; attempt < kLaunchAttempts; ++attempt) {
        if (launch(freePort()) == Launch::Up) {
            return;
        }
    }
    throw std::runtime_error("pyftpdlib exited before greeting, " + std::to_string(kLaunchAttempts) +
                             " times:\n" + log());
}

RealFtpServer::~RealFtpServer() { stop(); }

std::string RealFtpServer::log() const {
    return logDir_.exists(kLogName) ? logDir_.read(kLogName) : std::string();
}

RealFtpServer::Launch RealFtpServer::launch(std::uint16_t port) {
    port_ = port;
    spawn();
    const Deadline deadline = after(kStartBound);
    auto backoff = 10ms;
    while (!greets(deadline)) {
        if (exited()) {
            return Launch::Exited;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            stop();
            throw std::runtime_error("pyftpdlib did not greet on port " + std::to_string(port_) + " within 10 s:\n" +
                                     log());
        }
        // Wakes early when the server exits, for instance because the port was taken meanwhile.
        waitFor(exitFd_.get(), POLLIN, std::min(deadline, after(backoff)));
        backoff = std::min<std::chrono::milliseconds>(backoff * 2, 200ms);
    }
    // Ours may already have failed to bind if another server took the port first and greeted instead.
    return exited() ? Launch::Exited : Launch::Up;
}

void RealFtpServer::spawn() {
    std::vector<std::string> args =
        throttle_ == 0 ? std::vector<std::string>{kPython, "-m", "pyftpdlib", "-i", "127.0.0.1", "-p", std::to_string(port_),
                                                  "-w", "-d", root_.path().string(), "-u", user_, "-P", password_}
                       : std::vector<std::string>{kPython, "-c", kThrottledServer, "127.0.0.1", std::to_string(port_),
                                                  root_.path().string(), user_, password_, std::to_string(throttle_)};
    std::vector<std::string> environment = childEnvironment();
    std::vector<char*> argv = pointers(args);
    std::vector<char*> envp = pointers(environment);

    const std::string logPath = (logDir_.path() / kLogName).string();
    const UniqueFd logFd(::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    const UniqueFd nullFd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!logFd || !nullFd) {
        throwErrno("open " + logPath);
    }
    const std::string banner = "--- pyftpdlib on 127.0.0.1:" + std::to_string(port_) + " ---\n";
    if (::write(logFd.get(), banner.data(), banner.size()) < 0) {
        throwErrno("write " + logPath);
    }

    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0) {
        throwErrno("fork");
    }
    if (child == 0) {
        // Only async-signal-safe calls from here to exec.
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) {
            ::_exit(126);
        }
        if (::dup2(nullFd.get(), 0) < 0 || ::dup2(logFd.get(), 1) < 0 || ::dup2(logFd.get(), 2) < 0) {
            ::_exit(126);
        }
        ::execve(kPython, argv.data(), envp.data());
        constexpr std::string_view failed = "cannot execute /usr/bin/python3\n";
        [[maybe_unused]] const ssize_t ignored = ::write(2, failed.data(), failed.size());
        ::_exit(127);
    }
    pid_ = child;
    // Without pidfd support the waits below simply run to their short bounds.
    exitFd_.reset(static_cast<int>(::syscall(SYS_pidfd_open, child, 0)));
}

bool RealFtpServer::greets(Deadline deadline) const {
    UniqueFd control;
    try {
        control = connectTo(loopbackAddress("127.0.0.1", port_), nullptr, std::min(deadline, after(1s)));
    } catch (const std::exception&) {
        return false;
    }
    std::string greeting;
    while (greeting.find('\n') == std::string::npos &&
           waitFor(control.get(), POLLIN, deadline) == Readiness::Ready) {
        char buffer[512];
        const ssize_t n = ::recv(control.get(), buffer, sizeof buffer, 0);
        if (n <= 0) {
            break;
        }
        greeting.append(buffer, static_cast<std::size_t>(n));
    }
    return greeting.starts_with("220");
}

bool RealFtpServer::exited() {
    if (pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        exitFd_.reset();
    }
    return pid_ <= 0;
}

void RealFtpServer::stop() noexcept {
    if (pid_ <= 0) {
        return;
    }
    ::kill(pid_, SIGTERM);
    const Deadline deadline = after(kStopBound);
    while (!exited() && std::chrono::steady_clock::now() < deadline) {
        waitFor(exitFd_.get(), POLLIN, std::min(deadline, after(50ms)));
    }
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        exitFd_.reset();
    }
}

}  // namespace tolvex::test
