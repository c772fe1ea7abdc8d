/*
 * Joins OpenSSL to the asynchronous socket calls through a custom BIO whose BioState holds the
 * socket, its end, its error and the records not yet sent. Reads go straight to recvSocket().
 * Writes go straight to sendSocket() unless gathering is on; then they are only appended to held,
 * and flushHeld() sends them later. A call that would block sets the BIO's retry flag, which
 * OpenSSL reports as a want, while other failures are kept in error for socketBioError().
 */
#include "platform/TlsSocketBio.h"

#include "platform/AsyncSocket.h"
#include "platform/SocketErrors.h"

#include <climits>
#include <vector>

namespace platform {
namespace {

struct BioState {
    int socket;
    bool sawEnd = false;
    int error = 0;
    bool gathering = false;
    std::vector<char> held;  // records gathered, from heldStart on not yet sent
    std::size_t heldStart = 0;
};

BioState* stateOf(BIO* bio) { return static_cast<BioState*>(BIO_get_data(bio)); }

// The socket calls take an int; a larger count is cut to INT_MAX and handled as a partial
// transfer.
int clampCount(std::size_t count) { return count > INT_MAX ? INT_MAX : static_cast<int>(count); }

// result is what the socket call gave; readable tells a read from a write.
int settle(BIO* bio, int result, bool reading)
{
    BIO_clear_retry_flags(bio);
    if (result >= 0)
        return result;
    const int error = lastSocketError();
    if (error == WSAEWOULDBLOCK) {
        if (reading)
            BIO_set_retry_read(bio);
        else
            BIO_set_retry_write(bio);
    } else {
        // Nothing resets this, so after a real error flushHeld() sends no more.
        stateOf(bio)->error = error;
    }
    return -1;
}

int bioRead(BIO* bio, char* bytes, std::size_t count, std::size_t* done)
{
    BioState* state = stateOf(bio);
    const int result = settle(bio, recvSocket(state->socket, bytes, clampCount(count)), true);
    // Zero bytes from the socket means the peer ended the stream. OpenSSL sees 0 without a retry
    // flag, and sawEnd tells this from an error.
    if (result == 0)
        state->sawEnd = true;
    if (result <= 0)
        return 0;
    *done = static_cast<std::size_t>(result);
    return 1;
}

// Sends what is held until it is all out or the socket would block, which re-arms the
// write notification. False while bytes are still held.
bool flushHeld(BIO* bio)
{
    BioState* state = stateOf(bio);
    while (state->heldStart < state->held.size() && state->error == 0) {
        const int result = sendSocket(state->socket, state->held.data() + state->heldStart,
                                      clampCount(state->held.size() - state->heldStart));
        if (result < 0) {
            const int error = lastSocketError();
            if (error != WSAEWOULDBLOCK)
                state->error = error;
            return false;
        }
        // If 60000 of 100000 held bytes go out, heldStart becomes 60000 and the next flush goes on
        // from there; nothing is moved within the buffer.
        state->heldStart += static_cast<std::size_t>(result);
    }
    if (state->heldStart < state->held.size())
        return false;
    state->held.clear();
    state->heldStart = 0;
    return true;
}

int bioWrite(BIO* bio, const char* bytes, std::size_t count, std::size_t* done)
{
    BioState* state = stateOf(bio);
    BIO_clear_retry_flags(bio);
    if (state->gathering) {
        // Copied, because OpenSSL may reuse its record buffer once the write is reported as done.
        state->held.insert(state->held.end(), bytes, bytes + count);
        *done = count;
        return 1;
    }
    // Records go out in order: nothing passes what is still held.
    if (!flushHeld(bio)) {
        // Retrying makes sense only for a full socket; without the flag OpenSSL treats the 0 as a
        // failure.
        if (state->error == 0)
            BIO_set_retry_write(bio);
        return 0;
    }
    const int result = settle(bio, sendSocket(stateOf(bio)->socket, bytes, clampCount(count)), false);
    if (result <= 0)
        return 0;
    *done = static_cast<std::size_t>(result);
    return 1;
}

long bioControl(BIO* bio, int command, long, void*)
{
    switch (command) {
    // OpenSSL asks for this itself, such as after a handshake flight.
    case BIO_CTRL_FLUSH:
        if (flushHeld(bio))
            return 1;
        if (stateOf(bio)->error == 0)
            BIO_set_retry_write(bio);
        return 0;
    case BIO_CTRL_EOF:
        return stateOf(bio)->sawEnd ? 1 : 0;
    default:
        return 0;
    }
}

int bioCreate(BIO* bio)
{
    // OpenSSL refuses to read or write a BIO not marked as initialised. The state is attached
    // later, by newSocketBio().
    BIO_set_init(bio, 1);
    return 1;
}

int bioDestroy(BIO* bio)
{
    delete stateOf(bio);
    BIO_set_data(bio, nullptr);
    return 1;
}

BIO_METHOD* method()
{
    // Made once, on first use, and shared by all socket BIOs for the life of the program.
    static BIO_METHOD* made = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "tolvex socket");
        BIO_meth_set_read_ex(m, bioRead);
        BIO_meth_set_write_ex(m, bioWrite);
        BIO_meth_set_ctrl(m, bioControl);
        BIO_meth_set_create(m, bioCreate);
        BIO_meth_set_destroy(m, bioDestroy);
        return m;
    }();
    return made;
}

}  // namespace

BIO* newSocketBio(int socket)
{
    BIO* bio = BIO_new(method());
    // The BIO owns this state and bioDestroy() deletes it; the socket itself is not closed there.
    if (bio != nullptr)
        BIO_set_data(bio, new BioState{socket, false, 0, false, {}, 0});
    return bio;
}

void socketBioGather(BIO* bio, bool on) { stateOf(bio)->gathering = on; }
bool socketBioFlush(BIO* bio) { return flushHeld(bio); }
// Encrypted bytes still to be sent, which write() compares with GATHER_BYTES.
std::size_t socketBioHeld(BIO* bio) { return stateOf(bio)->held.size() - stateOf(bio)->heldStart; }

bool socketBioSawEnd(BIO* bio) { return stateOf(bio)->sawEnd; }
int socketBioError(BIO* bio) { return stateOf(bio)->error; }

}  // namespace platform
