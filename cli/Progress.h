#pragma once
// The transfer progress line on a terminal (bytes, percent, rate and time left, redrawn at most
// ten times a second and cut to the terminal's width) and the summary after each transfer.
#include "cli/OneLine.h"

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
// The same without the name.
std::string progressFigures(const ProgressSample& sample);
// label, then "1.5 MiB in 0:01 (1.2 MiB/s)".
std::string summaryLine(const std::string& label, std::int64_t moved, double seconds);
std::string formatBytes(std::int64_t bytes);
std::string formatDuration(double seconds);
// The first columns - 1 characters of line (the last column would wrap); columns 0: all of it.
std::string fitToWidth(const std::string& line, int columns);
// text in at most width characters, its middle replaced by "…" when it is longer.
std::string shortenMiddle(const std::string& text, int width);
// prefix, name and figures in columns - 1 characters: the name is shortened in the middle so that
// the figures stay whole; only where not even a short name fits is the line cut at its end.
std::string fitFigures(const std::string& prefix, const std::string& name, const std::string& figures, int columns);

class Progress {
public:
    using Sink = std::function<void(const std::string&)>;
    using Now = std::function<ProgressClock::time_point()>;
    using Width = std::function<int()>;

    // Draws nothing unless enabled. sink receives the terminal text (with "\r" and erase codes).
    Progress(bool enabled, Sink sink, Now now = ProgressClock::now, Width width = [] { return 0; });

    // done counts the whole file; what it held at begin() is not counted in the rate.
    void begin(std::string name, std::int64_t doneAtStart);
    void update(std::int64_t done, std::int64_t total);
    // A succeeded transfer leaves its summary; a failed one its last line, if one was drawn.
    void end(bool succeeded);

    // A folder copy of files files and bytes bytes: each line shows the files and bytes done so far,
    // the transfers leave no summary of their own, and endBatch leaves one for them all.
    void beginBatch(std::string name, std::int64_t files, std::int64_t bytes);
    void endBatch(bool succeeded);

private:
    void draw();
    void show(const std::string& line, bool closing);

    bool enabled_;
    Sink sink_;
    Now now_;
    Width width_;
    std::string name_;
    std::int64_t doneAtStart_ = 0;
    std::int64_t done_ = 0;
    std::int64_t total_ = 0;
    ProgressClock::time_point started_{};
    ProgressClock::time_point drawn_{};
    int drawnWidth_ = 0;
    bool running_ = false;
    bool anyDrawn_ = false;

    bool batch_ = false;
    std::string batchName_;
    std::int64_t batchFiles_ = 0, batchBytes_ = 0;
    std::int64_t batchFilesDone_ = 0, batchBytesDone_ = 0;
    ProgressClock::time_point batchStarted_{};
};

}  // namespace tolvex::cli
