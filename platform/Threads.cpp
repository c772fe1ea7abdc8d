/*
 * Blocks these signals in the calling thread; a new thread inherits its creator's mask and so
 * starts with them blocked.
 */
#include "platform/Threads.h"

#include <pthread.h>

namespace platform {

PersonSignalsHeld::PersonSignalsHeld()
{
    sigset_t held;
    ::sigemptyset(&held);
    for (const int signal : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGWINCH})
        ::sigaddset(&held, signal);
    ::pthread_sigmask(SIG_BLOCK, &held, &previous_);
}

PersonSignalsHeld::~PersonSignalsHeld() { }

}  // namespace platform
