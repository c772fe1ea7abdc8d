#include "cli/Interrupt.h"

#include "platform/MessageQueue.h"

#include <csignal>

namespace tolvex::cli {

namespace {

enum Press : int { kNone, kPressed, kAborted };

volatile std::sig_atomic_t gPress = kNone;
TNMFTP* gFtp = nullptr;
Stops gStops = Stops::Transfer;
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
        if (gPress != kPressed)
            return;
        if (gStops == Stops::Transfer && gFtp->DataSocket) {
            gPress = kAborted;
            gFtp->Abort();
        } else if (gStops == Stops::Connect) {
            gPress = kAborted;
            // Canceled ends the look-up and the connect; a closed socket ends the wait for a reply.
            gFtp->Cancel();
            if (gFtp->Connected)
                gFtp->RequestCloseSocket();
        }
    });
}

TransferInterrupts::~TransferInterrupts()
{
    platform::setPump(std::move(gPreviousPump));
    gFtp = nullptr;
}

InterruptibleTransfer::InterruptibleTransfer(Stops stops)
{
    gPress = kNone;
    gStops = stops;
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

bool interruptPressed() { return gFtp && gPress != kNone; }

}  // namespace tolvex::cli
