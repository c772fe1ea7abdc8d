/*
 * Byte streams over memory and over a file, with callbacks that fill or drain a stream's own
 * buffer where it has one. The file stream has a single block that serves either as read-ahead or
 * as held-back writes, never both at once: writing drops the read-ahead, and reading a new block
 * first writes out what is held. File transfers name their offset explicitly, so a seek changes
 * only position_. Held bytes reach the file when a write does not continue or fit them, when a new
 * block or the descriptor is needed, on Flush() and on destruction.
 */
#include "platform/Streams.h"

#include "platform/Exceptions.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

void TStream::WriteBuffer(const void* buffer, std::int64_t count)
{
    if (count > 0 && Write(buffer, count) != count)
        throw EWriteError(name());
}

int TStream::WriteFrom(int max, const Producer& produce)
{
    // A larger max is served only in part: with 65536 the callback is offered 16384, and the
    // caller must go by the returned count.
    char buffer[16384];
    const int n = produce(buffer, std::min<int>(max, sizeof buffer));
    if (n > 0)
        WriteBuffer(buffer, n);
    return n;
}

int TStream::ReadTo(int max, const Consumer& consume)
{
    char buffer[16384];
    const std::int64_t start = Position();
    const std::int64_t n = Read(buffer, std::min<int>(max, sizeof buffer));
    if (n <= 0)
        return 0;
    const int taken = consume(buffer, static_cast<int>(n));
    // Read() moved past everything it copied, so the position is set back to what was taken: of
    // 16384 bytes with 5000 taken it ends at start + 5000. A negative result leaves it at start.
    SetPosition(start + std::max(taken, 0));
    return taken;
}

std::int64_t TMemoryStream::Read(void* buffer, std::int64_t count)
{
    const std::size_t size = bytes_.size() - head_;
    // Seek() may leave the position beyond the end; testing that first keeps size - position_ from
    // wrapping.
    if (count <= 0 || position_ >= size)
        return 0;
    const std::size_t n = std::min(static_cast<std::size_t>(count), size - position_);
    std::memcpy(buffer, Memory() + position_, n);
    position_ += n;
    return static_cast<std::int64_t>(n);
}

std::int64_t TMemoryStream::Write(const void* buffer, std::int64_t count)
{
    if (count <= 0)
        return 0;
    const std::size_t n = static_cast<std::size_t>(count);
    // Grows only when the write passes the end. After a seek beyond the end, resize fills the gap
    // with zeros.
    if (head_ + position_ + n > bytes_.size())
        bytes_.resize(head_ + position_ + n);
    std::memcpy(bytes_.data() + head_ + position_, buffer, n);
    position_ += n;
    return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin)
{
    std::int64_t base = 0;
    if (origin == TSeekOrigin::soCurrent)
        base = static_cast<std::int64_t>(position_);
    else if (origin == TSeekOrigin::soEnd)
        base = Size();
    position_ = static_cast<std::size_t>(std::max<std::int64_t>(0, base + offset));
    return static_cast<std::int64_t>(position_);
}

void TMemoryStream::Clear()
{
    bytes_.clear();
    head_ = 0;
    position_ = 0;
}

// Of 100 stored bytes, consuming 40 only moves head_ to 40; 20 more make it 60, over half, so the
// remaining 40 move to the front. A move thus copies fewer bytes than were consumed since the last
// one. The position stays on its byte, or goes to the start if that byte is dropped. Pointers from
// Memory() do not outlast this call.
void TMemoryStream::Consume(std::size_t count)
{
    count = std::min(count, bytes_.size() - head_);
    head_ += count;
    position_ = position_ > count ? position_ - count : 0;
    if (head_ == bytes_.size()) {
        bytes_.clear();
        head_ = 0;
    } else if (head_ > bytes_.size() / 2) {
        bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(head_));
        head_ = 0;
    }
}

TFileStream::TFileStream(const std::string& fileName, TFileMode mode)
    : fileName_(fileName), writable_(mode != fmOpenRead)
{
    // A file written to is never reached through a link: it could lie anywhere.
    if (mode == fmCreate) {
        fd_ = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd_ < 0)
            throw EFCreateError(fileName);
        return;
    }
    fd_ = ::open(fileName.c_str(), (mode == fmOpenRead ? O_RDONLY : O_RDWR | O_NOFOLLOW) | O_CLOEXEC);
    if (fd_ < 0)
        throw EFOpenError(fileName);
    struct stat st {};
    // Opening a directory for reading succeeds, so it is refused here. The descriptor is closed by
    // hand because the destructor does not run when a constructor throws.
    if (::fstat(fd_, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd_);
        throw EFOpenError(fileName);
    }
    size_ = st.st_size;
}

TFileStream::~TFileStream()
{
    // A destructor must not throw, so a failed write goes unreported here; call Flush() first to
    // learn of it.
    writeHeld();
    ::close(fd_);
}

// Loops because pwrite may take only part. The block counts as empty afterwards even on failure,
// so the return value is the one sign that held bytes were lost.
bool TFileStream::writeHeld()
{
    std::size_t done = 0;
    while (done < writeLength_) {
        const ssize_t n = ::pwrite(fd_, block_.data() + done, writeLength_ - done, writeStart_ + static_cast<std::int64_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            writeLength_ = 0;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    writeLength_ = 0;
    return true;
}

void TFileStream::Flush()
{
    if (!writeHeld())
        throw EWriteError(fileName_);
}

// Larger chunks get a block that holds a whole one, so they too move without another copy.
void TFileStream::growBlock(std::size_t chunk)
{
    if (chunk <= blockSize_)
        return;
    if (writeLength_ && !writeHeld())
        throw EWriteError(fileName_);
    dropReadAhead();
    // Only the limit changes here; block_ itself is resized when the next block is started.
    blockSize_ = chunk;
}

// Makes the block read ahead cover the position; false at the end of the file.
bool TFileStream::readAhead()
{
    const std::int64_t offset = position_ - readStart_;
    if (readLength_ > 0 && offset >= 0 && offset < static_cast<std::int64_t>(readLength_))
        return true;
    // Held bytes live in the same block and are not yet in the file, so they must go out before
    // pread overwrites the block or reads their range.
    if (writeLength_ && !writeHeld())
        return false;
    block_.resize(blockSize_);
    ssize_t n;
    do
        n = ::pread(fd_, block_.data(), blockSize_, position_);
    while (n < 0 && errno == EINTR);
    readStart_ = position_;
    readLength_ = n > 0 ? static_cast<std::size_t>(n) : 0;
    return readLength_ > 0;
}

std::int64_t TFileStream::Read(void* buffer, std::int64_t count)
{
    std::int64_t done = 0;
    // From position 0 with the default block, 100000 bytes are copied as 65536 and then 34464.
    while (done < count && readAhead()) {
        const std::size_t offset = static_cast<std::size_t>(position_ - readStart_);
        const std::size_t n = std::min(static_cast<std::size_t>(count - done), readLength_ - offset);
        std::memcpy(static_cast<char*>(buffer) + done, block_.data() + offset, n);
        done += static_cast<std::int64_t>(n);
        position_ += static_cast<std::int64_t>(n);
    }
    return done;
}

int TFileStream::ReadTo(int max, const Consumer& consume)
{
    if (max <= 0)
        return 0;
    growBlock(static_cast<std::size_t>(max));
    if (!readAhead())
        return 0;
    // A chunk that would straddle the block's end starts a new block, so chunks stay whole.
    // After a partial take (TLS takes a record at a time) the rest of the block goes first:
    // a new block there would read most of the file again for every take.
    const std::size_t used = static_cast<std::size_t>(position_ - readStart_);
    // With max 20000 and a 65536-byte block, used = 60000 leaves 5536, so a new block starts at
    // 60000. Had a partial take left used at 60100, the remaining 5436 bytes would be offered
    // first. A block that already reaches the file's end is not read again.
    if (readLength_ - used < static_cast<std::size_t>(max) && used % static_cast<std::size_t>(max) == 0 &&
        readStart_ + static_cast<std::int64_t>(readLength_) < size_) {
        dropReadAhead();
        if (!readAhead())
            return 0;
    }
    const std::size_t offset = static_cast<std::size_t>(position_ - readStart_);
    const int n = static_cast<int>(std::min(static_cast<std::size_t>(max), readLength_ - offset));
    const int taken = consume(block_.data() + offset, n);
    if (taken > 0)
        position_ += taken;
    return taken;
}

int TFileStream::OfferFile(int max, const FileConsumer& consume)
{
    // The consumer reads through the descriptor, so held bytes must be in the file first.
    if (writeLength_ && !writeHeld())
        return 0;
    const std::int64_t left = size_ - position_;
    if (max <= 0 || left <= 0)
        return 0;
    const int taken = consume(fd_, position_, static_cast<int>(std::min<std::int64_t>(max, left)));
    if (taken > 0)
        position_ += taken;
    return taken;
}

std::int64_t TFileStream::Write(const void* buffer, std::int64_t count)
{
    if (count <= 0 || !writable_)
        return 0;
    dropReadAhead();
    const std::size_t n = static_cast<std::size_t>(count);
    // Only a write that continues the held-back bytes joins them.
    if (writeLength_ && (position_ != writeStart_ + static_cast<std::int64_t>(writeLength_) || writeLength_ + n > blockSize_))
        if (!writeHeld())
            return 0;
    // Goes out straight from the caller's buffer. Nothing is held by now, since a write this large
    // failed the fit test above. An error midway returns the count written so far.
    if (n > blockSize_) {
        std::int64_t done = 0;
        while (done < count) {
            const ssize_t w = ::pwrite(fd_, static_cast<const char*>(buffer) + done, static_cast<std::size_t>(count - done), position_);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                break;
            done += w;
            position_ += w;
        }
        size_ = std::max(size_, position_);
        return done;
    }
    if (writeLength_ == 0) {
        block_.resize(blockSize_);
        writeStart_ = position_;
    }
    std::memcpy(block_.data() + writeLength_, buffer, n);
    writeLength_ += n;
    position_ += count;
    size_ = std::max(size_, position_);
    return count;
}

int TFileStream::WriteFrom(int max, const Producer& produce)
{
    // On a read-only stream the base version still calls produce, but Write() then takes nothing
    // and WriteBuffer() raises the error.
    if (!writable_ || max <= 0)
        return TStream::WriteFrom(max, produce);
    dropReadAhead();
    growBlock(static_cast<std::size_t>(max));
    const bool continues = position_ == writeStart_ + static_cast<std::int64_t>(writeLength_);
    // How much produce will write is unknown beforehand, so room for all of max is needed: with
    // 50000 held and max 16384, 66384 exceeds 65536 and the held bytes go out first.
    if (writeLength_ && (!continues || writeLength_ + static_cast<std::size_t>(max) > blockSize_) && !writeHeld())
        throw EWriteError(fileName_);
    if (writeLength_ == 0) {
        block_.resize(blockSize_);
        writeStart_ = position_;
    }
    // The bytes count only once produce has returned, so a negative result or an exception adds
    // nothing. produce must not use this stream itself, as that could move or reuse the block
    // under it.
    const int n = produce(block_.data() + writeLength_, max);
    if (n > 0) {
        writeLength_ += static_cast<std::size_t>(n);
        position_ += n;
        size_ = std::max(size_, position_);
    }
    return n;
}

std::int64_t TFileStream::Seek(std::int64_t offset, TSeekOrigin origin)
{
    const std::int64_t base = origin == TSeekOrigin::soBeginning ? 0 : origin == TSeekOrigin::soCurrent ? position_ : size_;
    // Stops at 0 but not at the end; size_ grows only when something is written there.
    position_ = std::max<std::int64_t>(0, base + offset);
    return position_;
}

std::int64_t TFileStream::Size() { return size_; }
