// Both programs, started as a user starts them, can neither be dumped nor attached to by the
// same user: the kernel then shows the files below their /proc entry as root's.
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <csignal>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tolvex::test {
namespace {

constexpr uid_t nobody = 65534;

uid_t ownerOfProcess(pid_t pid)
{
    struct stat st {};
    return ::stat(("/proc/" + std::to_string(pid) + "/status").c_str(), &st) == 0 ? st.st_uid : uid_t(-1);
}

// Starts program as another user and tells whether its /proc entries turned root's.
bool turnsUndumpable(const char* program)
{
    TempDir home("tolvex-nobody");
    EXPECT_EQ(::chown(home.path().c_str(), nobody, nobody), 0);
    // A copy the other user can reach: the build folder may be closed to it.
    const std::filesystem::path copy = home.path() / std::filesystem::path(program).filename();
    std::filesystem::copy_file(program, copy);
    std::filesystem::permissions(copy, std::filesystem::perms(0755));
    const std::string started = copy.string();
    int release[2];
    int input[2];
    EXPECT_EQ(::pipe(release), 0);
    EXPECT_EQ(::pipe(input), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv("HOME", home.path().c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::unsetenv("XDG_CONFIG_HOME");
        ::unsetenv("XDG_DATA_HOME");
        ::dup2(input[0], 0);
        // Changing the user makes a process undumpable; it is made dumpable again, as an exec
        // of an ordinary program by its user leaves it.
        if (::setgid(nobody) != 0 || ::setuid(nobody) != 0 || ::prctl(PR_SET_DUMPABLE, 1, 0, 0, 0) != 0)
            ::_exit(2);
        char go = 0;
        ::close(release[1]);
        if (::read(release[0], &go, 1) != 1)
            ::_exit(3);
        ::execl(started.c_str(), started.c_str(), static_cast<char*>(nullptr));
        ::_exit(4);
    }
    ::close(release[0]);
    ::close(input[0]);
    // Released only once it is another user's, so root's entries afterwards are the program's doing.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (ownerOfProcess(child) != nobody && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(ownerOfProcess(child), nobody);
    EXPECT_EQ(::write(release[1], "x", 1), 1);
    bool undumpable = false;
    int status = 0;
    while (!undumpable && std::chrono::steady_clock::now() < deadline && ::waitpid(child, &status, WNOHANG) == 0) {
        undumpable = ownerOfProcess(child) == 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    ::close(release[1]);
    ::close(input[1]);
    return undumpable;
}

TEST(ProgramsCoreDumps, NeitherProgramCanBeDumpedOrAttachedTo)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "starting a program as another user needs root";
    EXPECT_TRUE(turnsUndumpable(TOLVEX_APP_PATH));
    EXPECT_TRUE(turnsUndumpable(TOLVEX_CLI_PATH));
}

}  // namespace
}  // namespace tolvex::test
