#pragma once
// Byte streams: enough for a send queue, a receive buffer and file transfers.
#include <cstdint>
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

protected:
    std::string name() const override { return fileName_; }

private:
    std::string fileName_;
    int fd_;
};
