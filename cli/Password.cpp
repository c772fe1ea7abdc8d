/*
 * Finds a login password in a file, in the values passed in or in the environment, or asks for it
 * on the controlling terminal. While it asks, one object holds the terminal open and another turns
 * echo off, sharing the saved settings with a signal handler through two globals, so only one
 * question may run at a time. The ends of their scopes undo this in reverse order, also when
 * Ctrl-C leaves as an exception.
 */
#include "cli/Password.h"

#include "cli/HeldSignals.h"
#include "cli/Interrupt.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace tolvex::cli {

namespace {

// The terminal and the settings to restore when a signal ends the prompt with echo off.
volatile sig_atomic_t gTerminal = -1;
termios gSaved{};

// The signal is blocked while its handler runs, so the raised one takes effect on return, with the
// default action: the process ends by that signal, and its parent can see so.
extern "C" void restoreEchoAndReraise(int signal)
{
    if (gTerminal >= 0)
        ::tcsetattr(gTerminal, TCSAFLUSH, &gSaved);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// Goes on after a short write: if 12 of 20 bytes went out, the next call starts at offset 12 with
// 8 left. An error other than EINTR ends it quietly.
void writeAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

class Terminal {
public:
    // /dev/tty reaches the user even when standard input or output is redirected; a failed open
    // leaves fd_ negative, which the caller must check.
    Terminal() : fd_(::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY)) {}
    ~Terminal()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    int fd() const { return fd_; }

private:
    int fd_;
};

class EchoOff {
public:
    explicit EchoOff(int fd) : fd_(fd)
    {
        if (::tcgetattr(fd_, &gSaved) != 0)
            throw PasswordError("cannot read the terminal settings: " + std::string(std::strerror(errno)));
        // Set once gSaved is filled and before the handlers are in, so that a handler never
        // restores settings that were not read.
        gTerminal = fd_;
        struct sigaction restore{};
        restore.sa_handler = restoreEchoAndReraise;
        for (std::size_t i = 0; i < std::size(kSignals); ++i) {
            ::sigaction(kSignals[i], nullptr, &previous_[i]);
            // A Ctrl-C that the prompt handles only ends the question.
            if (kSignals[i] != SIGINT || previous_[i].sa_handler == SIG_DFL)
                ::sigaction(kSignals[i], &restore, nullptr);
        }
        termios quiet = gSaved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // ECHONL still echoes the Enter, so later output starts on a new line.
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(fd_, TCSAFLUSH, &quiet);
    }
    ~EchoOff()
    {
        ::tcsetattr(fd_, TCSAFLUSH, &gSaved);
        for (std::size_t i = 0; i < std::size(kSignals); ++i)
            ::sigaction(kSignals[i], &previous_[i], nullptr);
        gTerminal = -1;
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGQUIT, SIGHUP};

    int fd_;
    struct sigaction previous_[std::size(kSignals)]{};
};

}  // namespace

void wipe(std::string& secret)
{
    // Writes through volatile may not be optimized away, and they must come before clear(), after
    // which size() is 0.
    volatile char* bytes = secret.data();
    for (std::size_t i = 0; i < secret.size(); ++i)
        bytes[i] = 0;
    secret.clear();
}

std::string readPasswordFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw PasswordError("cannot read the password file " + path + ": " + std::strerror(errno));
    std::string line;
    std::getline(file, line);
    // Only bad() counts as a failure here: an empty file makes getline fail too, but gives an
    // empty password.
    if (file.bad())
        throw PasswordError("cannot read the password file " + path);
    if (line.ends_with('\r'))
        line.pop_back();
    return line;
}

std::string askPassword(const std::string& prompt)
{
    const Terminal terminal;
    if (terminal.fd() < 0)
        throw PasswordError("no password: no terminal to ask on; use --password-file or TOLVEX_PASSWORD");
    std::string password;
    {
        const EchoOff echoOff(terminal.fd());
        // A Ctrl-C that comes before the wait, even before the question shows, still ends it.
        const HeldSignals interrupts{SIGINT};
        writeAll(terminal.fd(), prompt);
        char c = 0;
        for (;;) {
            if (interruptPressed()) {
                wipe(password);
                throw PasswordInterrupted();
            }
            if (!interrupts.waitForInput(terminal.fd()))
                continue;
            const ssize_t n = ::read(terminal.fd(), &c, 1);
            if (n < 0 && errno == EINTR)
                continue;
            // End of input or a read error accepts what was typed so far, as Enter does.
            if (n <= 0 || c == '\n')
                break;
            password += c;
        }
        c = 0;
    }
    if (password.ends_with('\r'))
        password.pop_back();
    return password;
}

std::optional<std::string> knownPassword(const std::string& user, const std::optional<std::string>& passwordFile,
                                         const std::optional<std::string>& netrcPassword)
{
    if (passwordFile)
        return readPasswordFile(*passwordFile);
    if (netrcPassword)
        return *netrcPassword;
    // Comes before the environment, so TOLVEX_PASSWORD is not used for the anonymous user.
    if (user == kAnonymousUser)
        return kAnonymousPassword;
    if (const char* fromEnvironment = std::getenv("TOLVEX_PASSWORD"))
        return fromEnvironment;
    return std::nullopt;
}

std::string askPasswordFor(const std::string& user, const std::string& host)
{
    return askPassword("Password for " + user + "@" + host + ": ");
}

}  // namespace tolvex::cli
