/*
 * Blocks the given signals in the calling thread for the object's life and lets them through only
 * inside ppoll, which swaps its mask in and out atomically with the wait.
 */
#include "cli/HeldSignals.h"

#include <poll.h>

#include <cerrno>

namespace tolvex::cli {

HeldSignals::HeldSignals(std::initializer_list<int> signals)
{
    sigset_t held;
    ::sigemptyset(&held);
    for (const int signal : signals)
        ::sigaddset(&held, signal);
    ::pthread_sigmask(SIG_BLOCK, &held, &previous_);
    waitMask_ = previous_;
    for (const int signal : signals)
        ::sigdelset(&waitMask_, signal);
}

HeldSignals::~HeldSignals() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

bool HeldSignals::waitForInput(int fd) const
{
    pollfd input{fd, POLLIN, 0};
    // Errors other than EINTR count as ready, so that the caller's own read meets them.
    return ::ppoll(&input, 1, nullptr, &waitMask_) >= 0 || errno != EINTR;
}

}  // namespace tolvex::cli
