/*
 * Runs local programs for the session and turns their failure into a CommandError. listLocal and
 * runShell only build the argument list; runProgram starts the child, waits for it and checks how
 * it ended. The child shares the terminal and the current folder.
 */
#include "cli/LocalCommands.h"

#include "cli/Errors.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

extern char** environ;

namespace tolvex::cli {

namespace {

// Ctrl-C while it runs reaches the child, which decides; the session stays.
class IgnoreInterrupts {
public:
    IgnoreInterrupts()
    {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGINT, &ignore, &previous_);
    }
    ~IgnoreInterrupts() { ::sigaction(SIGINT, &previous_, nullptr); }
    IgnoreInterrupts(const IgnoreInterrupts&) = delete;
    IgnoreInterrupts& operator=(const IgnoreInterrupts&) = delete;

private:
    struct sigaction previous_ {};
};

void runProgram(const std::vector<std::string>& args, const std::string& shown)
{
    // Output still buffered here would otherwise appear after the child's.
    std::fflush(stdout);
    std::vector<char*> argv;
    // argv needs writable strings; the copies must stay unchanged and alive until the spawn, as
    // argv points into them.
    std::vector<std::string> copies = args;
    for (std::string& arg : copies)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    // The child starts with the usual Ctrl-C, not the ignored one.
    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    sigset_t defaults;
    ::sigemptyset(&defaults);
    ::sigaddset(&defaults, SIGINT);
    ::posix_spawnattr_setsigdefault(&attributes, &defaults);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    // In place before the spawn, so that no Ctrl-C in between ends the session. An ignored signal
    // would be inherited, hence the default set above.
    const IgnoreInterrupts ignore;
    pid_t child = 0;
    // The password the program was given is no business of the programs it starts.
    std::vector<char*> environment;
    // The 16 characters include the "=", so a longer name such as TOLVEX_PASSWORD_X is still
    // passed on.
    for (char** variable = environ; *variable != nullptr; ++variable)
        if (std::strncmp(*variable, "TOLVEX_PASSWORD=", 16) != 0)
            environment.push_back(*variable);
    environment.push_back(nullptr);
    // The error comes back as the result, not in errno. argv[0] is looked up in PATH unless it
    // holds a slash.
    const int error = ::posix_spawnp(&child, argv[0], nullptr, &attributes, argv.data(), environment.data());
    ::posix_spawnattr_destroy(&attributes);
    if (error != 0)
        throw CommandError(shown + ": " + std::strerror(error));
    int status = 0;
    // A signal may cut the wait short; it is taken up again until the child is reaped.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return;
    // A child that exits with 2 gives "ls: exit status 2"; one killed by signal 9 gives "ls: ended
    // by signal 9".
    throw CommandError(shown + (WIFEXITED(status) ? ": exit status " + std::to_string(WEXITSTATUS(status))
                                                  : ": ended by signal " + std::to_string(WTERMSIG(status))));
}

}  // namespace

std::string currentLocalFolder()
{
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::current_path(error);
    if (error)
        throw CommandError("the local folder: " + error.message());
    return folder.string();
}

void listLocal(const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {"ls"};
    argv.insert(argv.end(), args.begin(), args.end());
    runProgram(argv, "ls");
}

void runShell(const std::string& command)
{
    const char* shell = std::getenv("SHELL");
    const std::string program = shell && *shell ? shell : "/bin/sh";
    // A blank command starts the shell itself, to be used until the user leaves it; anything else
    // goes to it whole through -c, so quoting and pipes are the shell's matter.
    if (command.find_first_not_of(" \t") == std::string::npos)
        return runProgram({program}, program);
    runProgram({program, "-c", command}, program);
}

}  // namespace tolvex::cli
