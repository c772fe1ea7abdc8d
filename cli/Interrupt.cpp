#include "cli/Interrupt.h"

#include "platform/MessageQueue.h"

#include <csignal>

namespace tolvex::cli {

namespace {

enum Press : int { kNone, kPressed, kAborted };

volatile std::sig_atomic_t gPress = kNone;
TNMFTP* gFtp = nullptr;
// What Ctrl-C did before the transfer: the prompt's own handling comes back after it.
struct sigaction gBefore {};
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
    if (!gFtp)
        return;
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &gBefore);
}

InterruptibleTransfer::~InterruptibleTransfer()
{
    if (gFtp)
        ::sigaction(SIGINT, &gBefore, nullptr);
}

bool InterruptibleTransfer::interrupted() const { return gPress != kNone; }

}  // namespace tolvex::cli
