/*
 * Converts line ends on the fly in both directions. On the way out, ReadTo() has settle() drop the
 * converted bytes behind position_ and call convertMore() to append file blocks until enough stand
 * ready; Read() loops over ReadTo(), and Seek() only moves position_. On the way in, WriteFrom()
 * hands its chunk to Write(), which drops the CR of a CR LF pair and keeps a CR that ends the
 * chunk in heldCr_ for the next call. Finish() has to follow the last write, or a final CR would
 * be missing from the file.
 */
#include "platform/TextLineEnds.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {
constexpr std::size_t FILE_BLOCK = 16 * 1024;
}

TTextSendStream::TTextSendStream(TStream& file) : file_(file)
{
    // The size is known only once every line end has been seen.
    while (convertMore()) {
        size_ += static_cast<std::int64_t>(wire_.size());
        wire_.clear();
    }
    // The counting pass leaves the state at the end of the file, so reading has to start over. For
    // a file holding "a\nb", size_ is 4 by now.
    rewind();
}

void TTextSendStream::rewind()
{
    wire_.clear();
    wireStart_ = 0;
    fileConverted_ = 0;
    afterCr_ = false;
}

bool TTextSendStream::convertMore()
{
    char block[FILE_BLOCK];
    // Set before each block, as the position of file_ may have been moved since the last one.
    file_.SetPosition(fileConverted_);
    const std::int64_t n = file_.Read(block, sizeof block);
    if (n <= 0)
        return false;
    fileConverted_ += n;
    // Room for the worst case, a block of nothing but LF, which doubles.
    wire_.reserve(wire_.size() + 2 * static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) {
        const char c = block[i];
        if (c == '\n' && !afterCr_)
            wire_.push_back('\r');
        wire_.push_back(c);
        afterCr_ = c == '\r';
    }
    return true;
}

void TTextSendStream::settle(std::size_t count)
{
    // Bytes already dropped can only be made again from the start of the file, since an offset on
    // the wire doesn't tell the offset in the file.
    if (position_ < wireStart_)
        rewind();
    for (;;) {
        const std::size_t passed = std::min(static_cast<std::size_t>(position_ - wireStart_), wire_.size());
        wire_.erase(wire_.begin(), wire_.begin() + static_cast<std::ptrdiff_t>(passed));
        wireStart_ += static_cast<std::int64_t>(passed);
        if ((wireStart_ == position_ && wire_.size() >= count) || !convertMore())
            return;
    }
}

int TTextSendStream::ReadTo(int max, const Consumer& consume)
{
    if (max <= 0)
        return 0;
    settle(static_cast<std::size_t>(max));
    if (wireStart_ != position_ || wire_.empty())
        return 0;
    const int taken = consume(wire_.data(), static_cast<int>(std::min(static_cast<std::size_t>(max), wire_.size())));
    if (taken > 0)
        position_ += taken;
    return taken;
}

std::int64_t TTextSendStream::Read(void* buffer, std::int64_t count)
{
    std::int64_t done = 0;
    while (done < count) {
        const int max = static_cast<int>(std::min<std::int64_t>(count - done, FILE_BLOCK));
        const int n = ReadTo(max, [&](const char* bytes, int available) {
            std::memcpy(static_cast<char*>(buffer) + done, bytes, static_cast<std::size_t>(available));
            return available;
        });
        if (n <= 0)
            break;
        done += n;
    }
    return done;
}

std::int64_t TTextSendStream::Seek(std::int64_t offset, TSeekOrigin origin)
{
    const std::int64_t base = origin == TSeekOrigin::soBeginning ? 0 : origin == TSeekOrigin::soCurrent ? position_ : size_;
    // A position past size_ is allowed; ReadTo() then converts up to the end and returns 0.
    position_ = std::max<std::int64_t>(0, base + offset);
    return position_;
}

std::int64_t TTextCaptureStream::Write(const void* buffer, std::int64_t count)
{
    if (count <= 0)
        return 0;
    const char* in = static_cast<const char*>(buffer);
    lines_.clear();
    // "a\r" followed by "\nb" stores "a" and then "\nb": the held CR is dropped because LF came.
    // Before another byte it is stored first.
    if (std::exchange(heldCr_, false) && in[0] != '\n')
        lines_.push_back('\r');
    for (std::int64_t i = 0; i < count; ++i) {
        if (in[i] == '\r') {
            if (i + 1 == count) {
                heldCr_ = true;
                break;
            }
            if (in[i + 1] == '\n')
                continue;
        }
        lines_.push_back(in[i]);
    }
    file_.WriteBuffer(lines_.data(), static_cast<std::int64_t>(lines_.size()));
    taken_ += count;
    return count;
}

int TTextCaptureStream::WriteFrom(int max, const Producer& produce)
{
    chunk_.resize(static_cast<std::size_t>(std::max(max, 0)));
    const int n = produce(chunk_.data(), max);
    if (n > 0)
        Write(chunk_.data(), n);
    return n;
}

void TTextCaptureStream::Finish()
{
    if (std::exchange(heldCr_, false))
        file_.WriteBuffer("\r", 1);
}
