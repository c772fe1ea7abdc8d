#include "engine/Psock.h"

#include <cstdio>

using namespace platform;

void TPowersock::Listen(bool replyMode)
{
    StatusMessage(8, "Listening");
    SockAddr.addr = inetAddr("0.0.0.0");
    SockAddr.family = 2;
    SockAddr.port = hostToNetwork16(checkedNarrow<std::uint16_t>(Port));
    AsyncDone = false;
    bindSocket(Socket, SockAddr);
    asyncSelect(Socket, WindowHandle, replyMode ? WM_ASYNCREPLY : WM_ASYNCSELECT, FD_ACCEPT);
    listenSocket(Socket, 1);
}

std::uint16_t TPowersock::Accept()
{
    while (!AsyncDone && !Canceled)
        waitAndPump();
    if (Canceled)
        throw ESockError("Accepting Canceled");
    if (!Succeeded)
        throw ESockError("Error creating Data Connection");
    StatusMessage(4, "Accepting");
    SockAddrIn peer;
    const std::uint16_t handle = checkedNarrow<std::uint16_t>(acceptSocket(Socket, &peer));
    SockAddr = peer;
    return handle;
}

std::string TPowersock::GetLocalAddressText()
{
    SockAddrIn local;
    getSockName(Socket, &local);
    std::string text = inetNtoa(local.addr);
    for (char& c : text)
        if (c == '.')
            c = ',';
    return text;
}

std::string TPowersock::GetLocalPortText()
{
    SockAddrIn local;
    getSockName(Socket, &local);
    const unsigned p = networkToHost16(local.port);
    char text[16];
    std::snprintf(text, sizeof text, ",%u,%u", p / 256, p % 256);
    return text;
}

void TPowersock::SendFile(const std::string& fileName)
{
    StatusMessage(8, "SendFile");
    TStream* const queue = SendStream;
    TFileStream file(fileName, fmOpenRead);
    Counting = true;
    StreamMode = true;
    SendStream = &file;
    auto restore = [&] {
        SendStream = queue;
        Counting = false;
        StreamMode = false;
    };
    try {
        SendDone = false;
        sendError_ = 0;
        streamFault_.clear();
        BytesSent = 0;
        BytesTotal = file.Size();
        postToSelf(WM_WRITEFROMSTREAM);
        // A broken connection ends the transfer: what the server has is not the file.
        while (!SendDone && !Canceled && BytesTotal > 0 && !sendError_ && streamFault_.empty() && !connectionLost())
            waitAndPump();
    } catch (...) {
        restore();
        throw;
    }
    restore();
    if (Canceled) {
        Canceled = false;
        throw EAbortError("Socket send aborted");
    }
    if (BytesTotal > 0 && !SendDone) {
        raiseTransferFault();
        throw ESockError("Connection Closed");
    }
}

void TPowersock::CaptureFile(const std::string& fileName, CaptureMode mode)
{
    TStream* const buffer = RecvStream;
    StatusMessage(8, "CaptureFile");
    std::unique_ptr<TFileStream> file;
    if (mode == CaptureMode::append) {
        file = std::make_unique<TFileStream>(fileName, fmOpenReadWrite);
        file->Seek(0, TSeekOrigin::soEnd);
    } else {
        file = std::make_unique<TFileStream>(fileName, fmCreate);
    }
    Counting = true;
    StreamMode = true;
    RecvStream = file.get();
    auto restore = [&] {
        RecvStream = buffer;
        Counting = false;
        StreamMode = false;
    };
    try {
        BytesRecvd = 0;
        streamFault_.clear();
        if (recvBuffer_->Size() > 0) {
            file->WriteBuffer(recvBuffer_->Memory(), recvBuffer_->Size());
            BytesRecvd = recvBuffer_->Size();
            recvBuffer_->Clear();
        }
        while (Connected && !Canceled && streamFault_.empty())
            waitAndPump();
    } catch (...) {
        restore();
        throw;
    }
    restore();
    if (Canceled) {
        Canceled = false;
        throw EAbortError("Socket send aborted");
    }
    raiseTransferFault();
}
