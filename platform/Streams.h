#pragma once
// Byte streams: enough for a send queue, a receive buffer and file transfers.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
public:
    virtual ~TStream() = default;
    // Reads up to count bytes at the position and advances it; returns the count read.
    virtual std::int64_t Read(void* buffer, std::int64_t count) = 0;
    // Writes count bytes at the position and advances it; returns the count written.
    virtual std::int64_t Write(const void* buffer, std::int64_t count) = 0;
    virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;
    virtual std::int64_t Size() = 0;

    std::int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(std::int64_t position) { Seek(position, TSeekOrigin::soBeginning); }
    // Writes all of buffer or raises the stream's write error.
    void WriteBuffer(const void* buffer, std::int64_t count);

    // Lets produce write up to max bytes at the position, where the stream can take them
    // without another copy; produce returns how many it wrote, or a negative result for
    // none. Returns what produce returned; raises the stream's write error.
    using Producer = std::function<int(char* bytes, int max)>;
    virtual int WriteFrom(int max, const Producer& produce);

    // Offers up to max bytes from the position to consume, where the stream holds them;
    // consume returns how many it took, or a negative result for none, and the position
    // moves on by that. Returns what consume returned, or 0 with nothing to offer.
    using Consumer = std::function<int(const char* bytes, int count)>;
    virtual int ReadTo(int max, const Consumer& consume);

protected:
    virtual std::string name() const { return "stream"; }
};

class TMemoryStream final : public TStream {
public:
    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    std::int64_t Size() override { return static_cast<std::int64_t>(bytes_.size() - head_); }

    void Clear();
    const char* Memory() const { return bytes_.data() + head_; }
    // Drops the first count bytes; the rest becomes the start of the stream.
    // The storage is compacted lazily, so consuming line by line stays linear.
    void Consume(std::size_t count);

private:
    std::vector<char> bytes_;
    std::size_t head_ = 0;      // bytes before this offset are consumed
    std::size_t position_ = 0;  // relative to head_
};

enum TFileMode { fmOpenRead, fmOpenReadWrite, fmCreate };

class TFileStream final : public TStream {
public:
    // Raises EFOpenError or EFCreateError with the file name.
    TFileStream(const std::string& fileName, TFileMode mode);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    std::int64_t Size() override;
    const std::string& FileName() const { return fileName_; }
    // Writes what is still held back; raises EWriteError when the disk refuses it.
    void Flush();
    // Received data goes straight into the held-back block, and sent data straight out
    // of the block read ahead.
    int WriteFrom(int max, const Producer& produce) override;
    int ReadTo(int max, const Consumer& consume) override;
    // Offers the file itself (its descriptor, the position and up to max bytes) to a
    // consumer that has the system copy them; the position moves on by what it took.
    // Returns what consume returned, or 0 at the end of the file.
    using FileConsumer = std::function<int(int fd, std::int64_t offset, int count)>;
    int OfferFile(int max, const FileConsumer& consume);

protected:
    std::string name() const override { return fileName_; }

private:
    bool writeHeld();
    bool readAhead();
    void dropReadAhead() { readLength_ = 0; }
    void growBlock(std::size_t chunk);

    std::string fileName_;
    int fd_;
    bool writable_;
    // Only this stream moves the file, so position and size are kept here, and transfers
    // move 16 KiB chunks: reads come from a block read ahead, writes are gathered into
    // one block, so a chunk costs no system call of its own.
    std::size_t blockSize_ = 64 * 1024;
    std::int64_t position_ = 0;
    std::int64_t size_ = 0;
    std::vector<char> block_;
    std::int64_t readStart_ = 0;   // file offset of the read-ahead bytes
    std::size_t readLength_ = 0;
    std::int64_t writeStart_ = 0;  // file offset of the held-back bytes
    std::size_t writeLength_ = 0;
};
