/*
 * Turns byte counts into a one-line progress display and closing summaries, as text passed to the
 * sink. begin() sets the starting point, update() redraws at intervals and end() closes the
 * transfer; several such rounds may run between beginBatch() and endBatch(), which add them up in
 * one total. Each line goes through show(), which cuts it to the width and starts again at the
 * left edge. Nothing is drawn when disabled, and times come from the clock passed in.
 */
#include "cli/Progress.h"

#include "cli/OneLine.h"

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

// seconds must be above 0; both callers check it first.
std::string rateText(std::int64_t moved, double seconds)
{
    return formatBytes(static_cast<std::int64_t>(static_cast<double>(moved) / seconds)) + "/s";
}

double secondsSince(ProgressClock::time_point start, ProgressClock::time_point now)
{
    return std::chrono::duration<double>(now - start).count();
}

}  // namespace

std::string formatBytes(std::int64_t bytes)
{
    static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
    if (bytes < 1024)
        return std::to_string(bytes) + " B";
    // Divided once already, so unit 0 is KiB: 5242880 bytes are 5120 here and 5.0 after one turn
    // of the loop, which gives "5.0 MiB". Beyond TiB the number just grows.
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
    // Rounded to the nearest second before it is split, so 59.6 shows as 1:00 and not as 0:60;
    // 3725 shows as 1:02:05.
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
    return name + "  " + progressFigures(sample);
}

std::string progressFigures(const ProgressSample& sample)
{
    std::string line = formatBytes(sample.done);
    const bool totalKnown = sample.total > 0 && sample.total >= sample.done;
    if (totalKnown) {
        line += " / " + formatBytes(sample.total);
        // Cut, not rounded, so 100% shows only when done has reached the total.
        line += "  " + std::to_string(sample.done * 100 / sample.total) + "%";
    }
    if (sample.seconds > 0) {
        // The rate leaves out resumed bytes, while the percentage counts them: 300 of 400 bytes
        // done, 100 of them moved in 10 seconds, give 75%, 10 B/s and 0:10 left.
        const double rate = static_cast<double>(sample.moved) / sample.seconds;
        line += "  " + rateText(sample.moved, sample.seconds);
        if (totalKnown && rate > 0 && sample.done < sample.total)
            line += "  " + formatDuration(static_cast<double>(sample.total - sample.done) / rate) + " left";
    }
    return line;
}

std::string summaryLine(const std::string& label, std::int64_t moved, double seconds)
{
    std::string line = label + formatBytes(moved) + " in " + formatDuration(seconds);
    if (seconds > 0)
        line.append(" (").append(rateText(moved, seconds)).append(")");
    return line;
}

namespace {

// The bytes of text from its character first on, count characters long.
std::string characters(const std::string& text, int first, int count)
{
    std::size_t begin = text.size();
    std::size_t end = text.size();
    int index = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted, so both cuts
        // fall on the start of one.
        if ((static_cast<unsigned char>(text[i]) & 0xc0) == 0x80)
            continue;
        if (index == first)
            begin = i;
        if (index == first + count) {
            end = i;
            break;
        }
        ++index;
    }
    return text.substr(begin, end - begin);
}

}  // namespace

std::string shortenMiddle(const std::string& text, int width)
{
    const int count = characterCount(text);
    if (count <= width)
        return text;
    if (width < 3)
        return characters(text, 0, width);
    // One place goes to the ellipsis, and an odd one left over to the front: abcdefghij in 8 keeps
    // 7 and becomes abcd…hij.
    const int kept = width - 1;
    return characters(text, 0, (kept + 1) / 2) + "\u2026" + characters(text, count - kept / 2, kept / 2);
}

std::string fitFigures(const std::string& prefix, const std::string& name, const std::string& figures, int columns)
{
    constexpr int kShortestName = 8;
    const std::string whole = prefix + name + "  " + figures;
    if (columns <= 1)
        return whole;
    // Less the last column, which would wrap, and the two spaces before the figures: 80 columns,
    // no prefix and 40 characters of figures leave 37 for the name.
    const int room = columns - 1 - characterCount(prefix) - characterCount(figures) - 2;
    if (room < kShortestName)
        return fitToWidth(whole, columns);
    return prefix + shortenMiddle(name, room) + "  " + figures;
}

std::string fitToWidth(const std::string& line, int columns)
{
    if (columns <= 1)
        return line;
    // Counted in UTF-8 characters, never cut inside one.
    int shown = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if ((static_cast<unsigned char>(line[i]) & 0xc0) == 0x80)
            continue;
        if (shown == columns - 1)
            return line.substr(0, i);
        ++shown;
    }
    return line;
}

Progress::Progress(bool enabled, Sink sink, Now now, Width width)
    : enabled_(enabled), sink_(std::move(sink)), now_(std::move(now)), width_(std::move(width))
{
}

void Progress::begin(std::string name, std::int64_t doneAtStart)
{
    name_ = std::move(name);
    doneAtStart_ = done_ = doneAtStart;
    total_ = 0;
    running_ = enabled_;
    anyDrawn_ = false;
    // The redraw interval counts from the start too, so a transfer shorter than it draws no
    // progress line.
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
    // A resized terminal gets a line that fits at once.
    if (now - drawn_ < kRedrawInterval && (!anyDrawn_ || width_() == drawnWidth_))
        return;
    drawn_ = now;
    draw();
}

void Progress::end(bool succeeded)
{
    if (!running_)
        return;
    running_ = false;
    // The last line first: once counted into the batch, this file's bytes would show twice.
    if (!succeeded && anyDrawn_) {
        // Drawn once more with the latest figures; the line break then keeps them on the screen.
        draw();
        sink_("\n");
    }
    if (batch_) {
        // A failed file adds the bytes it moved to the batch, but not itself to the files done.
        batchFilesDone_ += succeeded ? 1 : 0;
        batchBytesDone_ += done_ - doneAtStart_;
        return;
    }
    if (succeeded) {
        const std::string figures = summaryLine("", done_ - doneAtStart_, secondsSince(started_, now_()));
        show(fitFigures("", name_, figures, width_()), true);
    }
}

void Progress::beginBatch(std::string name, std::int64_t files, std::int64_t bytes)
{
    batch_ = enabled_;
    batchName_ = std::move(name);
    batchFiles_ = files;
    batchBytes_ = bytes;
    batchFilesDone_ = batchBytesDone_ = 0;
    if (batch_)
        batchStarted_ = now_();
}

void Progress::endBatch(bool succeeded)
{
    if (!batch_)
        return;
    batch_ = false;
    if (!succeeded)
        return;
    const std::string files = std::to_string(batchFilesDone_) + (batchFilesDone_ == 1 ? " file" : " files");
    show(summaryLine(batchName_ + ": " + files + ", ", batchBytesDone_, secondsSince(batchStarted_, now_())), true);
}

void Progress::draw()
{
    const ProgressSample sample{done_, total_, done_ - doneAtStart_, secondsSince(started_, now_())};
    std::string line;
    if (batch_) {
        line.append("[").append(std::to_string(batchFilesDone_)).append("/").append(std::to_string(batchFiles_));
        // Bytes of the files already ended plus what the current one has moved, without its
        // resumed part.
        line.append(" files, ").append(formatBytes(batchBytesDone_ + done_ - doneAtStart_)).append(" / ");
        line.append(formatBytes(batchBytes_)).append("] ");
    }
    show(fitFigures(line, name_, progressFigures(sample), width_()), false);
    anyDrawn_ = true;
}

void Progress::show(const std::string& line, bool closing)
{
    // Kept for update(), which redraws early when the width has changed since.
    drawnWidth_ = width_();
    // Built by append: GCC 12 at -O3 warns falsely (-Wrestrict) on "literal" + string.
    std::string text = "\r";
    // The carriage return only goes back to the start; the erase code removes what a longer line
    // before left behind.
    text.append(fitToWidth(line, drawnWidth_)).append("\x1b[K");
    if (closing)
        text += "\n";
    sink_(text);
}

}  // namespace tolvex::cli
