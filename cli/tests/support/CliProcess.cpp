/*
 * Starts tolvex-cli with pipes or a pseudo-terminal as its standard streams, plays the user's part
 * and gathers what it writes until it ends or the time is up. Arguments and environment are laid
 * out before the fork; the child only arranges its session, descriptors and folder and then calls
 * exec. The parent drives one poll loop that feeds the input, collects the output and types the
 * next step of the dialogue once its awaited text has shown. The exit status is collected after
 * that loop.
 */
#include "cli/tests/support/CliProcess.h"

#include "tests/support/LoopbackSocket.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace tolvex::cli::test {

namespace {

using tolvex::test::UniqueFd;

// Lays the run's changes over the test's own environment. The map keeps one value for a name, so a
// change replaces the inherited entry instead of standing beside it. The split is at the first
// '=': "A=b=c" gives A the value "b=c".
std::vector<std::string> childEnvironment(const CliRun& run)
{
    std::map<std::string, std::string> values;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::size_t equals = text.find('=');
        values[text.substr(0, equals)] = equals == std::string::npos ? "" : text.substr(equals + 1);
    }
    for (const auto& [name, value] : run.environment) {
        if (value)
            values[name] = *value;
        else
            values.erase(name);
    }
    std::vector<std::string> result;
    for (const auto& [name, value] : values)
        result.push_back(name + "=" + value);
    return result;
}

// The pointers lead into the strings of texts, so that vector must outlive the result and stay
// unchanged while it is used. The null pointer at the end is how execve finds the end of the list.
std::vector<char*> pointers(std::vector<std::string>& texts)
{
    std::vector<char*> result;
    for (std::string& text : texts)
        result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

struct Pipe {
    UniqueFd read, write;
};

Pipe makePipe()
{
    int fds[2];
    // Close-on-exec keeps the child from carrying the parent's ends through exec. If it still held
    // the write end of its own standard input, it would never see that input end.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        tolvex::test::throwErrno("pipe2");
    return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// Reads what is there; false at the end (EOF, or EIO on a terminal whose other side closed).
bool drain(int fd, std::string& into)
{
    char buffer[65536];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
        into.append(buffer, static_cast<std::size_t>(n));
        return true;
    }
    return n < 0 && (errno == EINTR || errno == EAGAIN);
}

// The line editor shows its prompt before it takes the terminal into key-at-a-time mode. Keys typed
// in between meet the terminal's own line rules: a Ctrl-D there ends a line and reaches the editor
// as a NUL, which it ignores. So the typing after a prompt waits for that mode.
bool awaitsTheLineEditor(const TerminalStep& step) { return step.await.ends_with(kLineEditorPrompt); }

// The master end reads the settings of the program's end.
bool readsKeyByKey(int master)
{
    termios settings{};
    return ::tcgetattr(master, &settings) == 0 && (settings.c_lflag & ICANON) == 0;
}

// No event tells of the mode switch, which follows the prompt at once: it is looked at this often.
constexpr std::chrono::milliseconds kModeLook{2};

}  // namespace

CliResult runCli(const CliRun& run)
{
    std::vector<std::string> args = {TOLVEX_CLI_PATH};
    args.insert(args.end(), run.args.begin(), run.args.end());
    std::vector<std::string> environment = childEnvironment(run);
    std::vector<char*> argv = pointers(args);
    std::vector<char*> envp = pointers(environment);

    Pipe in = makePipe(), out = makePipe(), err = makePipe();
    UniqueFd master, slave;
    if (run.terminal) {
        int m = -1, s = -1;
        winsize size{};
        size.ws_row = 24;
        size.ws_col = static_cast<unsigned short>(run.columns);
        if (::openpty(&m, &s, nullptr, nullptr, &size) != 0)
            tolvex::test::throwErrno("openpty");
        master.reset(m);
        slave.reset(s);
        ::fcntl(m, F_SETFD, FD_CLOEXEC);
        ::fcntl(s, F_SETFD, FD_CLOEXEC);
    }
    const std::string directory = run.directory.string();

    const pid_t child = ::fork();
    if (child < 0)
        tolvex::test::throwErrno("fork");
    if (child == 0) {
        // Only async-signal-safe calls from here to exec.
        const int input = run.terminal ? slave.get() : in.read.get();
        const int error = run.terminal && run.errorOnTerminal ? slave.get() : err.write.get();
        // A session of its own: off the terminal it has no controlling terminal to ask on.
        if (::setsid() < 0 || (run.terminal && ::ioctl(slave.get(), TIOCSCTTY, 0) != 0))
            ::_exit(126);
        // The copies made by dup2 lack the close-on-exec flag, so 0, 1 and 2 stay open while the
        // originals close at exec.
        if (::dup2(input, 0) < 0 || ::dup2(out.write.get(), 1) < 0 || ::dup2(error, 2) < 0)
            ::_exit(126);
        if (!directory.empty() && ::chdir(directory.c_str()) != 0)
            ::_exit(126);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    // While the parent held a write end itself, reading the other end would never report the end
    // of the output, and the loop below would run to its deadline.
    in.read.reset();
    out.write.reset();
    err.write.reset();
    slave.reset();
    if (run.terminal)
        in.write.reset();

    CliResult result;
    std::size_t written = 0;
    std::size_t step = 0;
    std::size_t seen = 0;  // of the terminal text, where the next awaited text may start
    // Standard error on the terminal arrives through the master, so its pipe is not watched then.
    bool outOpen = true, errOpen = !run.terminal || !run.errorOnTerminal, terminalOpen = run.terminal;
    const auto deadline = tolvex::test::after(run.bound);
    ::signal(SIGPIPE, SIG_IGN);
    while (outOpen || errOpen || terminalOpen) {
        bool modeAwaited = false;
        if (run.terminal && step < run.dialogue.size()) {
            const std::size_t at = result.err.find(run.dialogue[step].await, seen);
            modeAwaited = at != std::string::npos && awaitsTheLineEditor(run.dialogue[step]) && !readsKeyByKey(master.get());
            if (at != std::string::npos && !modeAwaited) {
                const std::string& typed = run.dialogue[step].type;
                if (run.dialogue[step].meanwhile)
                    run.dialogue[step].meanwhile();
                if (run.dialogue[step].pause.count() > 0)
                    std::this_thread::sleep_for(run.dialogue[step].pause);
                if (::write(master.get(), typed.data(), typed.size()) < 0)
                    break;
                if (run.dialogue[step].columns > 0) {
                    // The terminal tells the program with SIGWINCH.
                    winsize size{};
                    size.ws_row = 24;
                    size.ws_col = static_cast<unsigned short>(run.dialogue[step].columns);
                    ::ioctl(master.get(), TIOCSWINSZ, &size);
                }
                // Searching on from behind the match keeps one prompt from serving two steps:
                // "tolvex> " found at 0 sets seen to 8, and the next step needs a second prompt.
                seen = at + run.dialogue[step].await.size();
                ++step;
                // The text read so far may already hold what the next step awaits, so it is
                // searched again before poll waits for more.
                continue;
            }
        }
        // Built anew in each round, because a stream that has ended would go on reporting a
        // hang-up and make poll return at once.
        std::vector<pollfd> fds;
        if (outOpen)
            fds.push_back({out.read.get(), POLLIN, 0});
        if (errOpen)
            fds.push_back({err.read.get(), POLLIN, 0});
        if (terminalOpen)
            fds.push_back({master.get(), POLLIN, 0});
        if (in.write)
            fds.push_back({in.write.get(), POLLOUT, 0});
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timedOut = true;
            ::kill(child, SIGKILL);
            break;
        }
        const auto wait = modeAwaited ? std::min(left, kModeLook) : left;
        if (::poll(fds.data(), fds.size(), static_cast<int>(wait.count())) < 0 && errno != EINTR)
            break;
        for (const pollfd& p : fds) {
            if (p.revents == 0)
                continue;
            if (p.fd == out.read.get())
                outOpen = drain(p.fd, result.out);
            else if (p.fd == err.read.get())
                errOpen = drain(p.fd, result.err);
            else if (p.fd == master.get())
                terminalOpen = drain(p.fd, result.err);
            else if (written < run.input.size()) {
                const ssize_t n = ::write(p.fd, run.input.data() + written, run.input.size() - written);
                // The program may stop reading early. With SIGPIPE ignored that shows up as an
                // error here: the rest of the input is dropped and the output is still read.
                if (n < 0) {
                    in.write.reset();
                    continue;
                }
                written += static_cast<std::size_t>(n);
            }
            if (in.write && written == run.input.size())
                in.write.reset();
        }
        if (in.write && written == run.input.size())
            in.write.reset();
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A run ended by SIGKILL, signal 9, gives 137. From the child's own setup, 126 stands for a
    // failed step before exec and 127 for a failed exec.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

CliResult runArgs(const std::vector<std::string>& args)
{
    CliRun run;
    run.args = args;
    return runCli(run);
}

std::ostream& operator<<(std::ostream& stream, const CliResult& result)
{
    return stream << "exit " << result.exitCode << (result.timedOut ? " (timed out)" : "") << "\n--- stdout ---\n"
                  << result.out << "\n--- stderr ---\n"
                  << result.err << "\n";
}

}  // namespace tolvex::cli::test
