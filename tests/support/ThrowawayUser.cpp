/*
 * Creates and removes real system accounts by running the usual admin tools through a shell, with
 * sudo when the process is not root. The constructor takes a lock shared by test processes, clears
 * accounts left by dead ones, then adds the user, sets the password and hands over the home
 * folder. The destructor takes the same lock to delete the account. The process id inside each
 * user name is what lets a later run recognise a leftover.
 */
#include "tests/support/ThrowawayUser.h"

#include "platform/UserFiles.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace tolvex::test {
namespace {

constexpr const char* kUserTableLock = "/tmp/tolvex-test-users.lock";

// With -n sudo fails at once where it would otherwise stop and ask for a password.
std::string asRoot(const std::string& command)
{
    return (::geteuid() == 0 ? "" : "sudo -n ") + command;
}

// True only if the command exits normally with status 0. The input goes to its standard input,
// which keeps a password off the command line; pclose then signals EOF and waits for the exit.
bool run(const std::string& command, const std::string& input = {})
{
    FILE* pipe = ::popen((asRoot(command) + " >/dev/null 2>&1").c_str(), "w");
    if (pipe == nullptr)
        return false;
    std::fwrite(input.data(), 1, input.size(), pipe);
    const int status = ::pclose(pipe);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string randomHex(std::size_t bytes)
{
    std::ifstream source("/dev/urandom", std::ios::binary);
    std::string text;
    // Two hex digits and the terminating zero; 16 bytes thus give 32 characters.
    char pair[3];
    for (std::size_t i = 0; i < bytes; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned char>(source.get()));
        text += pair;
    }
    return text;
}

// Users a crashed test run left behind: their process is gone.
void removeOrphans()
{
    std::ifstream table("/etc/passwd");
    for (std::string line; std::getline(table, line);) {
        const std::string name = line.substr(0, line.find(':'));
        // The prefix is six characters long and itself ends in x, so the search starts after it.
        // For "tolvex4321x0" mark is 10 and the process id 4321; names without digits alone
        // between the two are skipped.
        const std::size_t mark = name.find('x', 6);
        if (!name.starts_with("tolvex") || mark == std::string::npos || mark == 6 ||
            name.find_first_not_of("0123456789", 6) != mark)
            continue;
        const long pid = std::stol(name.substr(6, mark - 6));
        // Signal 0 only tests whether the process exists. EPERM would mean it is alive under
        // another user, so only ESRCH counts as gone.
        if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            run("userdel " + name);
    }
}

}  // namespace

bool ThrowawayUser::possible()
{
    return ::geteuid() == 0 || std::system("sudo -n true >/dev/null 2>&1") == 0;
}

ThrowawayUser::ThrowawayUser(const std::filesystem::path& home) : password_(randomHex(16))
{
    static std::atomic<int> made{0};
    // The process id separates concurrent test processes and the counter separates users within
    // one, as in "tolvex4321x0" and "tolvex4321x1".
    name_ = "tolvex" + std::to_string(::getpid()) + "x" + std::to_string(made++);
    // Tests running side by side would otherwise race for the lock of /etc/passwd and fail.
    const platform::FileTurn turn(kUserTableLock);
    removeOrphans();
    // pam_shells wants a shell listed in /etc/shells.
    if (!run("useradd --no-create-home --home-dir '" + home.string() + "' --shell /bin/sh " + name_))
        throw std::runtime_error("cannot make the throw-away user " + name_);
    if (!run("chpasswd", name_ + ":" + password_ + "\n") || !run("chown -R " + name_ + ": '" + home.string() + "'")) {
        // The destructor will not run after a throw here, so the account just made is removed by
        // hand.
        run("userdel " + name_);
        throw std::runtime_error("cannot set up the throw-away user " + name_);
    }
}

ThrowawayUser::~ThrowawayUser()
{
    const platform::FileTurn turn(kUserTableLock);
    // Without -r userdel leaves the home folder in place for its creator to remove.
    run("userdel " + name_);
}

}  // namespace tolvex::test
