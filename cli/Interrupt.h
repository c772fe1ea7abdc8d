#pragma once
// At the prompt, Ctrl-C stops the transfer or the connect that runs and the session goes on, as a
// user of lftp expects; a second Ctrl-C during it ends the program as usual.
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

// What Ctrl-C stops: the data transfer, or the look-up, connect and login of an open.
enum class Stops { Transfer, Connect };

class InterruptibleTransfer {
public:
    explicit InterruptibleTransfer(Stops stops = Stops::Transfer);
    ~InterruptibleTransfer();
    InterruptibleTransfer(const InterruptibleTransfer&) = delete;
    InterruptibleTransfer& operator=(const InterruptibleTransfer&) = delete;

    // Whether Ctrl-C stopped it.
    bool interrupted() const;
};

// Whether Ctrl-C was pressed during the InterruptibleTransfer that runs; false when none does.
bool interruptPressed();

}  // namespace tolvex::cli
