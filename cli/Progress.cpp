#include "cli/Progress.h"

#include <cstdio>
#include <utility>

namespace tolvex::cli {

namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

std::string printf1(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

std::string formatBytes(std::int64_t bytes)
{
    static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
    if (bytes < 1024)
        return std::to_string(bytes) + " B";
    double value = static_cast<double>(bytes) / 1024;
    std::size_t unit = 0;
    while (value >= 1024 && unit + 1 < std::size(kUnits)) {
        value /= 1024;
        ++unit;
    }
    return printf1("%.1f ", value) + kUnits[unit];
}

std::string formatDuration(double seconds)
{
    const auto whole = static_cast<long long>(seconds + 0.5);
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    return text;
}

std::string progressLine(const std::string& name, const ProgressSample& sample)
{
    std::string line = name + "  " + formatBytes(sample.done);
    const bool totalKnown = sample.total > 0 && sample.total >= sample.done;
    if (totalKnown) {
        line += " / " + formatBytes(sample.total);
        line += "  " + std::to_string(sample.done * 100 / sample.total) + "%";
    }
    if (sample.seconds > 0) {
        const double rate = static_cast<double>(sample.moved) / sample.seconds;
        line += "  " + formatBytes(static_cast<std::int64_t>(rate)) + "/s";
        if (totalKnown && rate > 0 && sample.done < sample.total)
            line += "  " + formatDuration(static_cast<double>(sample.total - sample.done) / rate) + " left";
    }
    return line;
}

Progress::Progress(bool enabled, Sink sink, Now now) : enabled_(enabled), sink_(std::move(sink)), now_(std::move(now)) {}

void Progress::begin(std::string name, std::int64_t doneAtStart)
{
    name_ = std::move(name);
    doneAtStart_ = done_ = doneAtStart;
    total_ = 0;
    running_ = enabled_;
    anyDrawn_ = false;
    if (running_)
        started_ = drawn_ = now_();
}

void Progress::update(std::int64_t done, std::int64_t total)
{
    if (!running_)
        return;
    done_ = done;
    total_ = total;
    const auto now = now_();
    if (now - drawn_ < kRedrawInterval)
        return;
    drawn_ = now;
    draw();
}

void Progress::end()
{
    if (!running_)
        return;
    running_ = false;
    if (!anyDrawn_)
        return;
    draw();
    sink_("\n");
}

void Progress::draw()
{
    const std::chrono::duration<double> elapsed = now_() - started_;
    const ProgressSample sample{done_, total_, done_ - doneAtStart_, elapsed.count()};
    // Built by append: GCC 12 at -O3 warns falsely (-Wrestrict) on "literal" + string.
    std::string line = "\r";
    line.append(progressLine(name_, sample)).append("\x1b[K");
    sink_(line);
    anyDrawn_ = true;
}

}  // namespace tolvex::cli
