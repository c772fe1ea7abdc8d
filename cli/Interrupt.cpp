#include "cli/Interrupt.h"

#include "platform/MessageQueue.h"

#include <csignal>

namespace tolvex::cli {

namespace {

enum Press : int { kNone, kPressed, kAborted };

volatile std::sig_atomic_t gPress = kNone;
TNMFTP* gFtp = nullptr;
platform::Pump gPreviousPump;

extern "C" void onInterrupt(int)
{
    gPress = kPressed;
    std::signal(SIGINT, SIG_DFL);
}

}  // namespace

TransferInterrupts::TransferInterrupts(TNMFTP& ftp)
{
    gFtp = &ftp;
    gPreviousPump = platform::setPump([] {
        gPreviousPump();
        if (gPress == kPressed && gFtp->DataSocket) {
            gPress = kAborted;
            gFtp->Abort();
        }
    });
}

TransferInterrupts::~TransferInterrupts()
{
    platform::setPump(std::move(gPreviousPump));
    gFtp = nullptr;
}

InterruptibleTransfer::InterruptibleTransfer()
{
    gPress = kNone;
    if (gFtp)
        std::signal(SIGINT, onInterrupt);
}

InterruptibleTransfer::~InterruptibleTransfer()
{
    if (gFtp)
        std::signal(SIGINT, SIG_DFL);
}

bool InterruptibleTransfer::interrupted() const { return gPress != kNone; }

}  // namespace tolvex::cli
