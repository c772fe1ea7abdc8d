#pragma once
// At the prompt, Ctrl-C stops the transfer that runs and the session goes on, as a user of lftp
// expects; a second Ctrl-C during it ends the program as usual.
#include "engine/NMFtp.h"

namespace tolvex::cli {

// While it lives, the engine's waits notice a Ctrl-C pressed during an InterruptibleTransfer.
class TransferInterrupts {
public:
    explicit TransferInterrupts(TNMFTP& ftp);
    ~TransferInterrupts();
    TransferInterrupts(const TransferInterrupts&) = delete;
    TransferInterrupts& operator=(const TransferInterrupts&) = delete;
};

class InterruptibleTransfer {
public:
    InterruptibleTransfer();
    ~InterruptibleTransfer();
    InterruptibleTransfer(const InterruptibleTransfer&) = delete;
    InterruptibleTransfer& operator=(const InterruptibleTransfer&) = delete;

    // Whether Ctrl-C stopped it.
    bool interrupted() const;
};

}  // namespace tolvex::cli
