// The password question on a terminal of its own: a child process whose controlling terminal is a
// fresh pseudo-terminal, so that /dev/tty is that one.
#include "cli/Interrupt.h"
#include "cli/Password.h"
#include "tests/support/LoopbackSocket.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>

namespace tolvex::cli {
namespace {

using namespace std::chrono_literals;

struct Outcome {
    int exitCode = -1;  // -1: still running at the deadline, then killed
    std::string shown;
};

Outcome onOwnTerminal(const std::function<int()>& body)
{
    int master = -1, slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        tolvex::test::throwErrno("openpty");
    const tolvex::test::UniqueFd ours(master);
    const pid_t child = ::fork();
    if (child < 0)
        tolvex::test::throwErrno("fork");
    if (child == 0) {
        ::close(master);
        if (::setsid() < 0 || ::ioctl(slave, TIOCSCTTY, 0) != 0)
            ::_exit(126);
        ::_exit(body());
    }
    ::close(slave);
    Outcome outcome;
    // The terminal reads as ended (EIO) once the child is gone.
    const auto deadline = tolvex::test::after(10s);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd shown{master, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&shown, 1, static_cast<int>(left.count())) == 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
            return outcome;
        }
        char buffer[256];
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0)
            break;
        outcome.shown.append(buffer, static_cast<std::size_t>(n));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return outcome;
}

TEST(PasswordQuestion, ACtrlCTakenJustBeforeTheWaitEndsIt)
{
    const Outcome outcome = onOwnTerminal([] {
        TNMFTP ftp(nullptr);
        const TransferInterrupts interrupts(ftp);
        const InterruptibleTransfer connecting(Stops::Connect);
        // Taken at once, before the question waits: the way it comes just after the question shows.
        ::raise(SIGINT);
        try {
            askPassword("Password: ");
        } catch (const PasswordInterrupted&) {
            return 0;
        } catch (...) {
            return 2;
        }
        return 1;
    });
    EXPECT_EQ(outcome.exitCode, 0) << "-1: it waited on\n" << outcome.shown;
    EXPECT_EQ(outcome.shown, "Password: ");
}

}  // namespace
}  // namespace tolvex::cli
