/*
 * Calls forbidCoreDumps in a forked child that then ends itself with SIGQUIT, while the parent
 * judges the wait status and the folder left behind.
 */
#include "platform/CoreDumps.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using tolvex::test::TempDir;

TEST(CoreDumps, AProcessThatForbidsThemCrashesWithoutACoreFile)
{
    TempDir dir;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // As a user who allows core files would start the program.
        rlimit any {};
        ::getrlimit(RLIMIT_CORE, &any);
        any.rlim_cur = any.rlim_max;
        ::setrlimit(RLIMIT_CORE, &any);
        if (::chdir(dir.path().c_str()) != 0)
            ::_exit(2);
        platform::forbidCoreDumps();
        rlimit now {};
        ::getrlimit(RLIMIT_CORE, &now);
        if (::prctl(PR_GET_DUMPABLE) != 0 || now.rlim_cur != 0 || now.rlim_max != 0)
            ::_exit(3);
        // The default action of SIGQUIT ends the process with a core dump; an inherited "ignore"
        // would let the child survive.
        std::signal(SIGQUIT, SIG_DFL);
        ::kill(::getpid(), SIGQUIT);
        ::_exit(4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A normal exit prints its code: 2 for the folder, 3 for limits still open, 4 for surviving
    // the signal.
    ASSERT_TRUE(WIFSIGNALED(status)) << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    EXPECT_EQ(WTERMSIG(status), SIGQUIT);
    EXPECT_FALSE(WCOREDUMP(status));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 0);
}
