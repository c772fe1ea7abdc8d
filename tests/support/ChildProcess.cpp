/*
 * Starts server programs for the tests, waits until they answer on a loopback port and makes sure
 * they end. startOnFreePort picks a port, has the caller's function launch a ChildProcess on it,
 * and polls a readiness check such as greetsOnLoopback or acceptsOnLoopback. A child that exits
 * early costs one attempt and leads to a new port, while one that stays silent is an error. The
 * process id and the exit descriptor belong together: both are dropped once the child is reaped,
 * so no later signal can hit a reused id.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string_view>

extern char** environ;

namespace tolvex::test {
namespace {

using namespace std::chrono_literals;

constexpr int kLaunchAttempts = 5;
// Applies to each attempt, not to all of them together.
constexpr auto kStartBound = 10s;
constexpr auto kStopBound = 3s;

// Builds the null-terminated array that execve expects. The pointers refer into the given strings,
// which must outlive the result and stay unchanged.
std::vector<char*> pointers(std::vector<std::string>& strings)
{
    std::vector<char*> result;
    for (std::string& text : strings)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

// Where the ports the kernel hands out itself begin: to a listener bound to port 0 and to every
// outgoing connection.
int lowestEphemeralPort()
{
    std::ifstream file("/proc/sys/net/ipv4/ip_local_port_range");
    // Remains in force if the file cannot be opened, because reading from a failed stream leaves
    // the variable alone.
    int low = 32768;
    file >> low;
    return low;
}

// The probe socket is closed on return, so the answer holds only for that moment. Another process
// may take the port before the server binds it, which is why startOnFreePort tries again.
bool bindableOnLoopback(std::uint16_t port)
{
    const UniqueFd probe(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_in address = loopbackAddress("127.0.0.1", port);
    return probe && ::bind(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                           const std::filesystem::path& log, int inherited)
{
    // The copies give execve the writable strings its signature asks for. They are made before the
    // fork because allocating memory in the child is not async-signal-safe.
    std::vector<std::string> args = argv;
    std::vector<std::string> env = environment;
    std::vector<char*> argp = pointers(args);
    std::vector<char*> envp = pointers(env);

    // Opened before the fork, so that a failure can be thrown in the parent. Append mode keeps the
    // output of earlier launches, and close-on-exec drops these originals while the copies made by
    // dup2 stay open.
    const UniqueFd logFd(::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    const UniqueFd nullFd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!logFd || !nullFd)
        throwErrno("open " + log.string());
    const std::string banner = "--- " + argv.front() + " ---\n";
    if (::write(logFd.get(), banner.data(), banner.size()) < 0)
        throwErrno("write " + log.string());

    // Taken before the fork so the child can compare it with getppid(). If the parent died before
    // prctl took effect, no death signal would come, and the child exits by itself.
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0)
        throwErrno("fork");
    if (child == 0) {
        // Only async-signal-safe calls from here to exec.
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)
            ::_exit(126);
        if (::dup2(nullFd.get(), 0) < 0 || ::dup2(logFd.get(), 1) < 0 || ::dup2(logFd.get(), 2) < 0)
            ::_exit(126);
        // dup2 onto the same number does nothing and would leave close-on-exec set, so in that
        // case the flag is cleared directly. A negative value means there is nothing to pass on.
        if (inherited >= 0 &&
            (inherited == InheritedFd ? ::fcntl(inherited, F_SETFD, 0) : ::dup2(inherited, InheritedFd)) < 0)
            ::_exit(126);
        ::execve(argp[0], argp.data(), envp.data());
        constexpr std::string_view failed = "cannot execute the server\n";
        [[maybe_unused]] const ssize_t ignored = ::write(2, failed.data(), failed.size());
        ::_exit(127);
    }
    pid_ = child;
    // Without pidfd support the waits below simply run to their short bounds.
    exitFd_.reset(static_cast<int>(::syscall(SYS_pidfd_open, child, 0)));
}

ChildProcess::~ChildProcess() { stop(); }

// Reaps the child without blocking. From then on it stays true, as pid_ is -1.
bool ChildProcess::exited()
{
    if (pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        exitFd_.reset();
    }
    return pid_ <= 0;
}

// Returns at exit or at the deadline without saying which, so callers check afterwards. The exit
// descriptor becomes readable when the child ends, and the 50 ms slices keep the check going
// without it.
void ChildProcess::awaitExit(Deadline deadline)
{
    while (!exited() && std::chrono::steady_clock::now() < deadline)
        waitFor(exitFd_.get(), POLLIN, std::min(deadline, after(50ms)));
}

// Asks with SIGTERM, waits up to 3 s, then kills and reaps. Calling it again does nothing, so the
// destructor may follow an explicit stop.
void ChildProcess::stop() noexcept
{
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGTERM);
    awaitExit(after(kStopBound));
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        exitFd_.reset();
    }
}

std::vector<std::string> currentEnvironment()
{
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry)
        result.emplace_back(*entry);
    return result;
}

// Draws from 10000 up to just below the kernel's own range, 32767 with the default start of 32768,
// so that outgoing connections do not take the port in the meantime. After 100 misses, or without
// such a range, the kernel chooses.
std::uint16_t freeLoopbackPort()
{
    constexpr int kLowest = 10000;
    const int highest = lowestEphemeralPort() - 1;
    if (highest > kLowest) {
        thread_local std::mt19937 random{std::random_device{}()};
        std::uniform_int_distribution<int> pick(kLowest, highest);
        for (int attempt = 0; attempt < 100; ++attempt)
            if (const auto port = static_cast<std::uint16_t>(pick(random)); bindableOnLoopback(port))
                return port;
    }
    const UniqueFd probe = listenOnLoopback();
    return localPort(probe.get());
}

// On success port holds the number the returned child serves on. It is overwritten at each
// attempt.
std::unique_ptr<ChildProcess> startOnFreePort(const std::function<std::unique_ptr<ChildProcess>(std::uint16_t)>& start,
                                              const std::function<bool(std::uint16_t, Deadline)>& ready,
                                              const std::function<std::string()>& describe, std::uint16_t& port)
{
    for (int attempt = 0; attempt < kLaunchAttempts; ++attempt) {
        port = freeLoopbackPort();
        std::unique_ptr<ChildProcess> child = start(port);
        const Deadline deadline = after(kStartBound);
        // The pauses double from 10 ms through 20, 40, 80 and 160, then stay at 200.
        auto backoff = 10ms;
        bool up = false;
        while (!(up = ready(port, deadline)) && !child->exited() && std::chrono::steady_clock::now() < deadline) {
            // Serves as the pause between checks, but ends early if the child exits.
            child->awaitExit(std::min(deadline, after(backoff)));
            backoff = std::min<std::chrono::milliseconds>(backoff * 2, 200ms);
        }
        // Ours may already have failed to bind if another server took the port first and answered instead.
        if (up && !child->exited())
            return child;
        // A live but silent server is not retried. The exception destroys child, whose destructor
        // stops the process.
        if (!child->exited())
            throw std::runtime_error("the server did not come up on port " + std::to_string(port) +
                                     " within 10 s:\n" + describe());
    }
    throw std::runtime_error("the server exited before serving, " + std::to_string(kLaunchAttempts) + " times:\n" +
                             describe());
}

bool greetsOnLoopback(std::uint16_t port, Deadline deadline) { return greetsOnLoopbackOf(port, deadline, false); }

bool greetsOnLoopbackOf(std::uint16_t port, Deadline deadline, bool ipv6)
{
    UniqueFd control;
    try {
        // At most one second per connection attempt, so a single hanging one cannot use up the
        // caller's whole deadline.
        const Deadline connectBound = std::min(deadline, after(1s));
        control = ipv6 ? connectToIpv6Loopback(port, connectBound)
                       : connectTo(loopbackAddress("127.0.0.1", port), nullptr, connectBound);
    } catch (const std::exception&) {
        return false;
    }
    std::string greeting;
    // The greeting may arrive in pieces, so reading goes on until a line feed, the end of the
    // connection or the deadline. Whatever has come by then is judged by its first three
    // characters.
    while (greeting.find('\n') == std::string::npos && waitFor(control.get(), POLLIN, deadline) == Readiness::Ready) {
        char buffer[512];
        const ssize_t n = ::recv(control.get(), buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        greeting.append(buffer, static_cast<std::size_t>(n));
    }
    return greeting.starts_with("220");
}

// Shows only that something is listening, without waiting for a greeting. The connection is
// dropped at once.
bool acceptsOnLoopback(std::uint16_t port, Deadline deadline)
{
    try {
        connectTo(loopbackAddress("127.0.0.1", port), nullptr, std::min(deadline, after(1s)));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace tolvex::test
