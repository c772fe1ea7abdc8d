#pragma once
// A name resolver that answers only when the test lets it: for look-ups that time out,
// are cancelled, or complete after their component is gone.
#include "platform/HostLookup.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tolvex::test {

class HeldResolver {
public:
    // error: the WinSock code the look-up ends with (0 = found the addresses, literals in order).
    explicit HeldResolver(int error = 0, std::vector<std::string> addresses = {"127.0.0.1"}, bool held = true)
        : state_(std::make_shared<State>())
    {
        state_->released = !held;
        auto state = state_;
        std::vector<platform::SockAddrIn> found;
        for (const std::string& text : addresses) {
            platform::SockAddrIn address;
            platform::parseAddressLiteral(text, address);
            found.push_back(address);
        }
        previous_ = platform::setResolver([state, error, found](const std::string& name, std::vector<platform::SockAddrIn>& out) {
            std::unique_lock lock(state->mutex);
            ++state->calls;
            state->lastName = name;
            state->changed.notify_all();
            state->changed.wait(lock, [&] { return state->released; });
            out = found;
            return error;
        });
    }
    ~HeldResolver()
    {
        release();
        platform::setResolver(previous_);
    }
    HeldResolver(const HeldResolver&) = delete;
    HeldResolver& operator=(const HeldResolver&) = delete;

    void release()
    {
        std::lock_guard lock(state_->mutex);
        state_->released = true;
        state_->changed.notify_all();
    }
    int calls() const
    {
        std::lock_guard lock(state_->mutex);
        return state_->calls;
    }
    std::string lastName() const
    {
        std::lock_guard lock(state_->mutex);
        return state_->lastName;
    }

private:
    struct State {
        mutable std::mutex mutex;
        std::condition_variable changed;
        bool released = false;
        int calls = 0;
        std::string lastName;
    };
    std::shared_ptr<State> state_;
    platform::Resolver previous_;
};

}  // namespace tolvex::test
