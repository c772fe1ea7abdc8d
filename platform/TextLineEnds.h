#pragma once
// Text-mode (TYPE A) transfers: files here end their lines with LF, the connection carries
// CR LF. Both streams sit over the file of one transfer and count in bytes of the connection.
#include "platform/Streams.h"

#include <cstdint>
#include <vector>

// A file as it goes out: each LF goes out as CR LF, unless a CR stands before it already.
// Read-only; positions and the size are those of the converted bytes.
class TTextSendStream final : public TStream {
public:
    explicit TTextSendStream(TStream& file);

    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Write(const void*, std::int64_t) override { return 0; }
    // Takes effect at the next read, so a send that rewinds and comes back costs nothing.
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    // Of the file as it was when the stream was made.
    std::int64_t Size() override { return size_; }
    int ReadTo(int max, const Consumer& consume) override;

private:
    // Makes wire_ start at position_ and hold at least count bytes, or all there are.
    void settle(std::size_t count);
    bool convertMore();
    void rewind();

    TStream& file_;
    std::int64_t size_ = 0;
    std::int64_t position_ = 0;
    std::vector<char> wire_;        // converted bytes not yet passed by position_, and some ahead
    std::int64_t wireStart_ = 0;    // offset of wire_'s first byte
    std::int64_t fileConverted_ = 0;
    bool afterCr_ = false;          // the last byte converted was CR
};

// What arrives, stored with LF: CR LF becomes LF, also when a chunk ends between the two;
// a CR alone stays. Write-only; positions and the size count the bytes taken in.
class TTextCaptureStream final : public TStream {
public:
    explicit TTextCaptureStream(TStream& file) : file_(file) {}

    std::int64_t Read(void*, std::int64_t) override { return 0; }
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    std::int64_t Seek(std::int64_t, TSeekOrigin) override { return taken_; }
    std::int64_t Size() override { return taken_; }
    int WriteFrom(int max, const Producer& produce) override;
    // The data has ended: a CR held back for the LF that might have followed is stored.
    void Finish();

private:
    TStream& file_;
    std::int64_t taken_ = 0;
    bool heldCr_ = false;
    std::vector<char> chunk_;
    std::vector<char> lines_;
};
