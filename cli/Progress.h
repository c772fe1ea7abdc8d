#pragma once
// The transfer progress line on a terminal: bytes, percent, rate and time left, redrawn at
// most ten times a second.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace tolvex::cli {

using ProgressClock = std::chrono::steady_clock;

struct ProgressSample {
    std::int64_t done = 0;   // bytes of the file at either end, resumed part included
    std::int64_t total = 0;  // 0 or less than done: unknown
    std::int64_t moved = 0;  // bytes moved by this transfer, for the rate
    double seconds = 0;      // since the transfer started
};

// "name  1.5 MiB / 3.0 MiB  50%  1.2 MiB/s  0:01 left", without what is unknown.
std::string progressLine(const std::string& name, const ProgressSample& sample);
std::string formatBytes(std::int64_t bytes);
std::string formatDuration(double seconds);

class Progress {
public:
    using Sink = std::function<void(const std::string&)>;
    using Now = std::function<ProgressClock::time_point()>;

    // Draws nothing unless enabled. sink receives the terminal text (with "\r" and erase codes).
    Progress(bool enabled, Sink sink, Now now = ProgressClock::now);

    // done counts the whole file; what it held at begin() is not counted in the rate.
    void begin(std::string name, std::int64_t doneAtStart);
    void update(std::int64_t done, std::int64_t total);
    // Leaves the last line standing with a line end, if one was drawn.
    void end();

private:
    void draw();

    bool enabled_;
    Sink sink_;
    Now now_;
    std::string name_;
    std::int64_t doneAtStart_ = 0;
    std::int64_t done_ = 0;
    std::int64_t total_ = 0;
    ProgressClock::time_point started_{};
    ProgressClock::time_point drawn_{};
    bool running_ = false;
    bool anyDrawn_ = false;
};

}  // namespace tolvex::cli
