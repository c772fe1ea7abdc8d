/*
 * Gives the run time's errors a common base that owns its message, while the derived classes
 * compose the usual texts. A handler can catch one kind, or several through a shared base such as
 * the stream errors. The range check at the end raises one of them instead of truncating a value.
 */
#pragma once
// The exception family of the run time: one base carrying a message, and the
// class-library errors with their usual texts.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

class Exception : public std::exception {
public:
    explicit Exception(std::string message) : Message(std::move(message)) {}
    // The pointer refers into Message, so it lasts only until Message changes or the exception is
    // gone.
    const char* what() const noexcept override { return Message.c_str(); }
    std::string Message;
};

class ERangeError : public Exception {
public:
    ERangeError() : Exception("Range check error") {}
};

class EStreamError : public Exception {
    using Exception::Exception;
};

class EFOpenError : public EStreamError {
public:
    explicit EFOpenError(const std::string& fileName) : EStreamError("Cannot open file " + fileName) {}
    EFOpenError(const std::string& fileName, const std::string& reason) : EStreamError("Cannot open file " + fileName + ": " + reason) {}
};

class EFCreateError : public EStreamError {
public:
    explicit EFCreateError(const std::string& fileName) : EStreamError("Cannot create file " + fileName) {}
};

class EWriteError : public EStreamError {
public:
    explicit EWriteError(const std::string& fileName) : EStreamError("Unable to write to " + fileName) {}
    EWriteError(const std::string& fileName, const std::string& reason) : EStreamError("Unable to write to " + fileName + ": " + reason) {}
};

class EConvertError : public Exception {
public:
    // A named function, because the inherited constructor already takes a string as the complete
    // message.
    static EConvertError notAnInteger(const std::string& text)
    {
        return EConvertError("'" + text + "' is not a valid integer value");
    }
    using Exception::Exception;
};

class EListError : public Exception {
public:
    explicit EListError(long index) : Exception("List index out of bounds (" + std::to_string(index) + ")") {}
};

// The run time's range check: a value that does not fit its declared width.
template <typename Narrow, typename Wide>
Narrow checkedNarrow(Wide value)
{
    // in_range compares by value across signedness: for std::uint8_t, 255 passes while 256 and -1
    // raise.
    if (!std::in_range<Narrow>(value))
        throw ERangeError();
    return static_cast<Narrow>(value);
}
