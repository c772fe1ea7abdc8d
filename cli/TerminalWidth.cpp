#include "cli/TerminalWidth.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>

namespace tolvex::cli {

namespace {

volatile std::sig_atomic_t gResized = 1;

extern "C" void onResize(int) { gResized = 1; }

}  // namespace

int terminalWidth()
{
    static const bool watching = [] {
        struct sigaction action {};
        action.sa_handler = onResize;
        action.sa_flags = SA_RESTART;
        ::sigemptyset(&action.sa_mask);
        return ::sigaction(SIGWINCH, &action, nullptr) == 0;
    }();
    static int columns = 0;
    if (gResized || !watching) {
        gResized = 0;
        winsize size {};
        columns = ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
    }
    return columns;
}

}  // namespace tolvex::cli
