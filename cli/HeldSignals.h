#pragma once
// Signals that end a wait for a key are held everywhere but in that wait: one that comes between a
// look at what the handlers noted and the wait stays pending and ends the wait, instead of being
// noted too late for it and missed.
#include <signal.h>

#include <initializer_list>

namespace tolvex::cli {

class HeldSignals {
public:
    explicit HeldSignals(std::initializer_list<int> signals);
    ~HeldSignals();
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;

    // Waits until fd has something to read, or its end or error came (true), or a held signal was
    // taken (false).
    bool waitForInput(int fd) const;

private:
    sigset_t previous_{};
    sigset_t waitMask_{};
};

}  // namespace tolvex::cli
