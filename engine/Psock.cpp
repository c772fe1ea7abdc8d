/*
 * Keeps one socket and a message target, and turns the socket's notifications into state that
 * callers can wait on while messages are pumped. WndProc sets Connected, Succeeded and AsyncDone;
 * ResolveHost and ConnectTo wait for them, and a cancel can end either wait early. Connect first
 * resolves the host into addresses_, then lets a ConnectRace produce the connected socket that
 * replaces the idle one. A normal close arms a fresh socket at once, so that the component can
 * connect again.
 */
#include "engine/Psock.h"

#include "engine/ConnectRace.h"

using namespace platform;

namespace {
// Cut names would reach another host, so longer ones are refused.
constexpr std::size_t MAX_HOST_NAME = 127;
}  // namespace

TPowersock::TPowersock(TComponent* Owner) : TComponent(Owner)
{
    // The target must exist before InitWinsock, which registers the socket's notifications with
    // it.
    WindowHandle = createTarget([this](const Message& m) { WndProc(m); });
    Proxy.clear();
    TimeOutTimer = new TThreadTimer(this);
    // A TThreadTimer starts out enabled, so it is switched off until TimerOn needs it.
    TimeOutTimer->SetEnabled(false);
    TimeOutTimer->SetOnTimer([this](TComponent* sender) { TimerTriggered(sender); });
    Canceled = Counting = Destroying = Connected = false;
    // The send queue and receive buffer consume from their front in place, so no
    // spare streams are needed to compact them.
    sendQueue_ = std::make_unique<TMemoryStream>();
    recvBuffer_ = std::make_unique<TMemoryStream>();
    SendStream = sendQueue_.get();
    RecvStream = recvBuffer_.get();
    InitWinsock();
}

TPowersock::~TPowersock()
{
    // The qualified name is needed because the bool member Destroying hides the base's method.
    TComponent::Destroying();
    // A derived class has already run its own Abort; this is the base's.
    Abort();
    Cancel();
    if (lookup_)
        abandonLookup(lookup_);
    delete TimeOutTimer;
    TimeOutTimer = nullptr;
    destroyTarget(WindowHandle);
    // Set before the close so that RequestCloseSocket leaves NO_SOCKET behind instead of arming a
    // new socket on the target destroyed just above.
    Destroying = true;
    if (!designing()) {
        try {
            RequestCloseSocket();
        } catch (...) {
            // destruction always completes
        }
        --InitCount;
    }
}

void TPowersock::InitWinsock()
{
    StatusMessage(8, "Initializing Winsock");
    if (designing())
        return;
    ++InitCount;
    try {
        Socket = checkedNarrow<std::uint16_t>(openSocket());
        // Lingering for zero seconds makes a close reset the connection and drop unsent bytes;
        // CloseData turns it off when queued data must still go out.
        setLinger(Socket, true, 0);
        if (Socket == NO_SOCKET)
            ErrorManager(WSAEWOULDBLOCK);
        asyncSelect(Socket, WindowHandle, WM_ASYNCSELECT, FD_ALL_EVENTS);
    } catch (...) {
        // A constructor that throws never reaches its destructor, so the count is taken back here.
        --InitCount;
        throw ESockError("Initializaton of windows sockets failed");
    }
}

void TPowersock::armSocket(std::uint16_t family)
{
    notificationsOff_ = false;
    Socket = checkedNarrow<std::uint16_t>(openSocket(family));
    asyncSelect(Socket, WindowHandle, WM_ASYNCSELECT, FD_ALL_EVENTS);
}

// The new socket is an IPv4 one, armSocket's default; ConnectTo goes through UseFamily first,
// which swaps it where the address needs another family.
void TPowersock::renewSocket()
{
    Connected = false;
    dropTls();
    if (Socket != NO_SOCKET)
        closeSocket(Socket);
    armSocket();
}

void TPowersock::postToSelf(std::uint32_t msg) { postMessage(WindowHandle, msg, 0, 0); }

void TPowersock::StatusMessage(std::uint8_t level, const std::string& text)
{
    if (level <= 1 && !destroying() && OnTrace)
        OnTrace(this, text);
    // Higher levels are more detailed: with ReportLevel at 4, "Request Close Socket" (4) passes
    // and "Timer On" (8) is dropped. LastStatus therefore holds the last text that passed, not the
    // last one given.
    if (static_cast<std::int32_t>(level) > ReportLevel)
        return;
    LastStatus = text;
    if (!destroying() && OnStatus)
        OnStatus(this, LastStatus);
}

void TPowersock::WndProc(const Message& message)
{
    if (message.msg < WM_ASYNCSELECT || message.msg > WM_READTOSTREAM)
        return;
    try {
        const std::uint32_t event = selectEvent(message.lParam);
        // WM_ASYNCREPLY has two sources: a finished look-up, whose wParam is its id, and the
        // FD_ACCEPT of a socket that Listen put in reply mode. Only the first is compared with
        // lookup_. The two posted stream messages carry no result and leave Succeeded alone.
        if (message.msg == WM_ASYNCSELECT || message.msg == WM_ASYNCREPLY) {
            // A look-up abandoned earlier may still complete; it is not this one.
            if (message.msg == WM_ASYNCREPLY && event != FD_ACCEPT && message.wParam != lookup_)
                return;
            Succeeded = selectError(message.lParam) == 0;
        }
        switch (message.msg) {
        case WM_ASYNCSELECT:
            switch (event) {
            case FD_READ:
                ReadToStream();
                break;
            case FD_WRITE:
                WriteFromStream();
                break;
            case FD_ACCEPT:
                Connected = true;
                if (OnAccept)
                    OnAccept(this);
                break;
            case FD_CONNECT:
                if (Succeeded) {
                    Connected = true;
                    if (OnConnect)
                        OnConnect(this);
                }
                break;
            case FD_CLOSE:
                // Draining comes before Connected turns false, because that change ends waits such
                // as CaptureFile's, and before the close, after which unread bytes could no longer
                // be fetched.
                drainOnClose();
                Connected = false;
                ClosedByPeer = true;
                if (Buffered() > 0)
                    InputArrived();
                RequestCloseSocket();
                break;
            default:
                break;
            }
            break;
        case WM_ASYNCREPLY:
            AsyncDone = true;
            if (event == FD_ACCEPT) {
                Connected = true;
                if (!destroying() && OnDisconnect)
                    OnDisconnect(this);
            }
            break;
        case WM_WRITEFROMSTREAM:
            WriteFromStream();
            break;
        case WM_READTOSTREAM:
            ReadToStream();
            break;
        }
    } catch (...) {
        // Nothing raised while dispatching a notification may reach the pump's caller.
    }
}

void TPowersock::drainOnClose()
{
    if (inTlsStep())
        return stepTls();
    // The flood check runs after each chunk, so MaxBuffered also bounds what a closing peer left
    // behind.
    while (receiveInto() > 0 && !Canceled && streamFault_.empty() && !dropFlood()) {
    }
}

void TPowersock::TimerOn()
{
    StatusMessage(8, "Timer On");
    TimedOut = false;
    TimeOutTimer->SetInterval(checkedNarrow<std::uint32_t>(TimeOut));
    TimeOutTimer->SetEnabled(true);
}

// TimedOut is left as it is: ResolveHost and connectAny stop the timer first and only then ask
// whether it fired.
void TPowersock::TimerOff()
{
    StatusMessage(8, "Timer Off");
    TimeOutTimer->SetEnabled(false);
}

// Runs from the message queue during a wait. Stopping the timer makes it fire once per TimerOn,
// and TimedOut is set before Abort so that an override can already see the cause.
void TPowersock::TimerTriggered(TComponent*)
{
    StatusMessage(8, "Timer Triggered");
    TimerOff();
    TimedOut = true;
    Abort();
}

void TPowersock::ResolveHost()
{
    StatusMessage(8, "Resolve Host");
    const std::string name = Proxy.empty() ? Host : Proxy;
    if (name.size() > MAX_HOST_NAME || name.find('\0') != std::string::npos) {
        SockAddr.addr = 0;
        throw ESockError("Host Lookup Failed");
    }
    addresses_.clear();
    SockAddr = SockAddrIn{};
    // An IPv6 address may come as it is written in an address, in brackets.
    const bool bracketed = name.size() > 2 && name.front() == '[' && name.back() == ']';
    // Brackets are stripped for the parse only, so "[::1]" is read as "::1" and needs no look-up.
    // An empty name returns without an error and without an address, which Connect handles.
    SockAddrIn literal;
    if (name.empty() || parseAddressLiteral(bracketed ? name.substr(1, name.size() - 2) : name, literal)) {
        // The unspecified address names no host.
        if (!name.empty() && !sameHost(literal, anyAddress(literal.family)))
            addresses_.push_back(SockAddr = literal);
        return;
    }
    TimerOn();
    AsyncDone = false;
    lookup_ = asyncGetHostByName(WindowHandle, WM_ASYNCREPLY, name);
    while (!AsyncDone && !TimedOut && !Canceled)
        waitAndPump();
    TimerOff();
    const LookupId id = lookup_;
    // With lookup_ at 0, a late reply no longer matches in WndProc. The id is kept aside because
    // the addresses must be taken before the look-up is released.
    lookup_ = 0;
    std::vector<SockAddrIn> found;
    takeLookupAddresses(id, found);
    abandonLookup(id);
    // The timeout is tested before the cancel because the timer also calls Abort, and an override
    // of that may cancel too.
    if (TimedOut)
        throw ESockError("Host Lookup Timed Out");
    if (Canceled)
        throw ESockError("Host Lookup Canceled");
    if (!Succeeded || found.empty())
        throw ESockError("Host Lookup Failed");
    addresses_ = std::move(found);
    SockAddr = addresses_.front();
    if (OnHostResolved)
        OnHostResolved(this);
}

void TPowersock::Connect()
{
    StatusMessage(8, "Connecting");
    Canceled = false;
    IdleTimedOut = false;
    ClosedByPeer = false;
    floodReason_.clear();
    tlsFault_.clear();
    if (Connected)
        throw ESockError("Already connected");
    // Bytes a closed connection left unread belong to it, not to this one.
    recvBuffer_->Clear();
    // Runs at most twice: the second pass happens only if OnInvalidHost reports the problem
    // handled, for instance after setting another Host.
    for (int tries = 0;; ++tries) {
        try {
            ResolveHost();
        } catch (const ESockError& e) {
            // These texts must match the ones ResolveHost throws. If one changed, a timeout or
            // cancel would be treated as an invalid host.
            if (e.Message == "Host Lookup Timed Out" || e.Message == "Host Lookup Canceled")
                throw;
        }
        if (!addresses_.empty())
            break;
        if (tries > 0 || !OnInvalidHost)
            throw ESockError("Null Remote Address");
        bool handled = false;
        OnInvalidHost(handled);
        if (!handled)
            throw ESockError("Null Remote Address");
    }
    connectAny(static_cast<std::uint16_t>(Proxy.empty() ? Port : ProxyPort));
}

void TPowersock::connectAny(std::uint16_t port)
{
    ConnectRace race(addresses_, port);
    TimerOn();
    for (race.step(); !race.won() && !race.lost() && !TimedOut && !Canceled; race.step())
        waitAndPump(race.nextStart());
    TimerOff();
    Succeeded = race.won();
    if (race.won()) {
        // The race brings its own connected socket, so the idle one is closed first. The winner
        // then has to be registered for notifications, and Connected is set here rather than by
        // WndProc.
        closeSocket(Socket);
        Socket = checkedNarrow<std::uint16_t>(race.takeWinner(SockAddr));
        notificationsOff_ = false;
        asyncSelect(Socket, WindowHandle, WM_ASYNCSELECT, FD_ALL_EVENTS);
        Connected = true;
        try {
            if (OnConnect)
                OnConnect(this);
        } catch (...) {
            // as in the dispatch of a notification, the handler's failure stays with it
        }
        // The handler may have cancelled, so both flags are read again. In that case the code
        // below reports a failure although the race was won.
        if (!TimedOut && !Canceled)
            return;
        // Cancelled in the handler: the connection is not kept.
        renewSocket();
    }
    // A refusal noticed at once is told by its own text.
    if (!TimedOut && !Canceled && race.immediateError())
        raiseSocketError(static_cast<std::uint16_t>(race.immediateError()));
    // Not reached for an immediate error, since raiseSocketError does not return.
    if (OnConnectionFailed)
        OnConnectionFailed(this);
    if (TimedOut)
        throw ESockError("Connection Timed out");
    if (Canceled)
        throw ESockError("Connection Canceled");
    // The text stays the same whatever the cause; a caller that must tell a refusal reads the code.
    throw ESockError("Connection Failed", static_cast<std::uint16_t>(race.lastError()));
}

void TPowersock::UseFamily(std::uint16_t family)
{
    if (Socket != NO_SOCKET && socketFamily(Socket) == family)
        return;
    Connected = false;
    if (Socket != NO_SOCKET)
        closeSocket(Socket);
    armSocket(family);
}

void TPowersock::ConnectTo(const SockAddrIn& to, std::uint16_t port)
{
    StatusMessage(8, "Connecting");
    UseFamily(to.family);
    SockAddr = to;
    SockAddr.port = hostToNetwork16(port);
    AsyncDone = false;
    // Preset because the wait below ends on !Succeeded; a false left by an earlier operation would
    // end it at once.
    Succeeded = true;
    // A non-blocking connect normally answers would-block, the code ErrorManager is told to
    // tolerate; the outcome then arrives as FD_CONNECT.
    if (connectSocket(Socket, SockAddr) != 0) {
        try {
            ErrorManager(WSAEWOULDBLOCK);
        } catch (...) {
            renewSocket();
            throw;
        }
    }
    WaitForPeer([this] { return Connected || Canceled || !Succeeded; });
    if (Connected)
        return;
    renewSocket();
    const std::string host = addressText(to);
    const std::string target = (to.family == FAMILY_INET6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
    throw ESockError(Canceled ? "Connection to " + target + " canceled" : "Connection to " + target + " failed");
}

void TPowersock::Disconnect()
{
    StatusMessage(8, "Disconnecting");
    RequestCloseSocket();
}

void TPowersock::RequestCloseSocket()
{
    StatusMessage(4, "Request Close Socket");
    Connected = false;
    dropTls();
    if (Socket == NO_SOCKET)
        return;
    // If the close fails without ErrorManager raising, Socket keeps its handle and OnDisconnect
    // does not fire.
    if (closeSocket(Socket) != 0) {
        ErrorManager(WSAEWOULDBLOCK);
        return;
    }
    // The handler runs before the new socket is armed, so Socket still holds the closed handle and
    // must not be used there.
    if (!destroying() && OnDisconnect)
        OnDisconnect(this);
    if (Destroying) {
        Socket = NO_SOCKET;
        return;
    }
    armSocket();
}

// Only sets the flag; a running wait notices it on its next check. It stays set until something
// such as Connect or ClearCancel resets it.
void TPowersock::Cancel()
{
    StatusMessage(8, "Canceling");
    Canceled = true;
}

void TPowersock::ClearCancel()
{
    Canceled = false;
    if (notificationsOff_ && Socket != NO_SOCKET) {
        notificationsOff_ = false;
        asyncSelect(Socket, WindowHandle, WM_ASYNCSELECT, FD_ALL_EVENTS);
    }
}

void TPowersock::RequireConnection()
{
    for (int tries = 0; !Connected; ++tries) {
        // The handler gets one chance. If it reports success but Connected is still false, the
        // second pass throws instead of asking again.
        if (tries > 0 || !OnConnectionRequired)
            throw Exception("Not Connected");
        bool handled = false;
        OnConnectionRequired(handled);
        if (!handled)
            throw Exception("Not Connected");
    }
}
