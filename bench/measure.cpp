// Runs a command and prints "wall-seconds cpu-seconds peak-rss-bytes exit-status wake-ups" on
// stderr's last line; wake-ups are the times it blocked (voluntary context switches). A small process of its own forks the command, so the peak RSS is the command's
// and not that of whatever launched the benchmark.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: tolvex_bench_measure COMMAND [ARG...]\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child < 0)
        return 126;
    if (child == 0) {
        ::execvp(argv[1], argv + 1);
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (::wait4(child, &status, 0, &usage) != child)
        return 126;
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::fprintf(stderr, "\nmeasure: %.6f %.6f %ld %d %ld\n", wall.count(), cpu, usage.ru_maxrss * 1024L, code,
                 usage.ru_nvcsw);
    return code;
}
