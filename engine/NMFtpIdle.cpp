#include "engine/NMFtp.h"

// A connection between operations: replies that come unasked, and the NOOP that keeps it open.

void TNMFTP::InputArrived()
{
    // An operation takes what comes itself; a transfer's data connection is another component.
    if (operations_ == 0 && !DataSocket)
        takeUnasked();
}

bool TNMFTP::wholeReplyBuffered() const
{
    const auto* buffer = dynamic_cast<const TMemoryStream*>(RecvStream);
    if (!buffer || Buffered() == 0)
        return false;
    if (!Connected)
        return true;  // nothing more will come
    const std::string_view bytes(buffer->Memory(), static_cast<std::size_t>(Buffered()));
    std::size_t end = bytes.find('\n');
    if (end == std::string_view::npos)
        return false;
    const std::string first(bytes.substr(0, end + 1));
    if (!isReply(first) || !opensMultiLine(first))
        return true;
    for (std::size_t start = end + 1; (end = bytes.find('\n', start)) != std::string_view::npos; start = end + 1)
        if (endsMultiLine(bytes.substr(start, end + 1 - start), first))
            return true;
    return false;
}

void TNMFTP::takeUnasked()
{
    OperationScope operation(*this);
    try {
        while (wholeReplyBuffered()) {
            const std::string line = takeReply();
            unaskedReply_ = line.substr(0, line.find_first_of("\r\n"));
            // Out of step: what the server says next could answer no command.
            if (!isReply(line) && Connected)
                dropConnection();
        }
    } catch (const Exception&) {
        // A reply the close cut short has been reported as far as it came.
    }
}

void TNMFTP::KeepAlive(std::int32_t BoundMs)
{
    OperationScope operation(*this);
    ClearCancel();
    if (!Connected)
        return;
    const ScopedValue<std::int32_t> bound(IdleTimeOut, BoundMs);
    StatusMessage(1, "NOOP");
    exchange("NOOP");
}
