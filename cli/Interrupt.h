#pragma once
// At the prompt, Ctrl-C stops the transfer that runs and the session goes on, as a user of lftp
// expects. A second Ctrl-C, or one while no transfer runs, ends the program as usual.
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
