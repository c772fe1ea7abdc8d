#include "cli/SilenceNotice.h"

#include <algorithm>

namespace tolvex::cli {

namespace {

constexpr std::chrono::milliseconds kLongest{5000};
constexpr std::uint32_t kTickMs = 250;

}  // namespace

SilenceNotice::SilenceNotice(std::int32_t timeoutMs, std::function<void(const std::string&)> show)
    : timer_(nullptr), show_(std::move(show))
{
    setTimeout(timeoutMs);
    timer_.SetInterval(kTickMs);
    timer_.SetOnTimer([this](TComponent*) { check(); });
    timer_.SetEnabled(true);
}

void SilenceNotice::setTimeout(std::int32_t timeoutMs)
{
    timeoutMs_ = timeoutMs;
    after_ = timeoutMs > 0 ? std::min<Clock::duration>(kLongest, std::chrono::milliseconds(timeoutMs) / 4) : kLongest;
}

void SilenceNotice::activity()
{
    last_ = Clock::now();
    shown_ = false;
}

// Ticks arrive only while the engine waits: at the prompt nothing pumps.
void SilenceNotice::check()
{
    const auto silent = Clock::now() - last_;
    if (shown_ || silent < after_)
        return;
    shown_ = true;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(silent).count();
    std::string text = "Waiting for the server: no answer for " + std::to_string(std::max<long long>(seconds, 1)) + " s";
    text += timeoutMs_ > 0 ? "; giving up after " + std::to_string(timeoutMs_) + " ms (-t)\u2026" : "\u2026";
    show_(text);
}

}  // namespace tolvex::cli
