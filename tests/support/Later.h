#pragma once
// Runs an action once, from the message pump, after a delay: how a test cancels a wait
// that is running, the way a user's click would.
#include "platform/MessageQueue.h"

#include <cstdint>
#include <functional>

namespace tolvex::test {

class Later {
public:
    Later(std::uint32_t ms, std::function<void()> action) : action_(std::move(action))
    {
        target_ = platform::createTarget([this](const platform::Message& m) {
            if (m.msg != platform::WM_TIMER || fired_)
                return;
            fired_ = true;
            platform::killTimer(target_, 1);
            action_();
        });
        platform::setTimer(target_, 1, ms);
    }
    ~Later() { platform::destroyTarget(target_); }
    Later(const Later&) = delete;
    Later& operator=(const Later&) = delete;
    bool fired() const { return fired_; }

private:
    std::function<void()> action_;
    platform::Handle target_ = 0;
    bool fired_ = false;
};

}  // namespace tolvex::test
