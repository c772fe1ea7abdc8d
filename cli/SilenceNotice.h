#pragma once
// A line on the terminal while the server has been silent for a while, so that a long wait for a
// reply never looks like a hang.
#include "engine/Psock.h"

#include <chrono>
#include <functional>
#include <string>

namespace tolvex::cli {

class SilenceNotice {
public:
    using Clock = std::chrono::steady_clock;

    // After a quarter of timeoutMs (0: none), at most five seconds, of silence, show gets the line.
    SilenceNotice(std::int32_t timeoutMs, std::function<void(const std::string&)> show);

    // Something came or went: the silence starts again.
    void activity();
    void setTimeout(std::int32_t timeoutMs);

private:
    void check();

    TThreadTimer timer_;
    std::function<void(const std::string&)> show_;
    Clock::duration after_{};
    std::int32_t timeoutMs_ = 0;
    Clock::time_point last_ = Clock::now();
    bool shown_ = false;
};

}  // namespace tolvex::cli
