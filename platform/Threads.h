#pragma once
// The program's own threads leave the signals a person sends (Ctrl-C, a resized terminal, a
// hang-up, a kill) to the main thread: its waits are the ones such a signal is meant to end, and
// one taken by another thread ends none of them.
#include <signal.h>

#include <thread>
#include <utility>

namespace platform {

// While it lives, the threads the calling thread starts begin with those signals blocked.
class PersonSignalsHeld {
public:
    PersonSignalsHeld();
    ~PersonSignalsHeld();
    PersonSignalsHeld(const PersonSignalsHeld&) = delete;
    PersonSignalsHeld& operator=(const PersonSignalsHeld&) = delete;

private:
    sigset_t previous_{};
};

template <class Body>
std::thread startThread(Body&& body)
{
    const PersonSignalsHeld held;
    return std::thread(std::forward<Body>(body));
}

}  // namespace platform
