/*
 * Plays a prepared FTP conversation against a client under test, on a loopback listener and a
 * thread of its own. Builder calls append labelled steps before start(); run() then plays them in
 * order on one Session, which holds the sockets and the TLS state. What the client sends goes into
 * a Record behind a mutex, so the test thread may read it during play. A step that throws ends the
 * script, a Halt quietly and a std::exception as a failure under the step's label. Socket waits
 * also watch an eventfd that the destructor writes to, so a blocked step gives up early.
 */
#include "tests/support/ScriptedFtpServer.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace tolvex::test {

namespace {

// Replaces waitBound_ in the steps that write until the client closes. Their failure texts spell
// out 60 s, so change them together.
constexpr auto kUntilClosedBound = std::chrono::seconds(60);
// start() compares the first step's label with this to see whether the script already begins with
// an accept, so the step and the check must share it.
constexpr std::string_view kAcceptLabel = "acceptControl()";

// Ends the script without a failure: end() or the server being destroyed.
struct Halt {};

// The limit counts bytes of the input, not of the escaped output: an 81-byte text shows its first
// 80 bytes, the closing quote and then three dots.
std::string printable(std::string_view text, std::size_t limit = 80) {
    std::string out = "\"";
    for (const char c : text.substr(0, limit)) {
        switch (c) {
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) {
                // The cast keeps a byte such as 0xe9 from being sign-extended where char is
                // signed, which would print as ffffffe9 and be cut by the buffer.
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(c));
                out += hex;
            } else {
                out += c;
            }
        }
    }
    out += text.size() > limit ? "\"..." : "\"";
    return out;
}

std::string sizeLabel(std::string_view name, std::size_t bytes) {
    return std::string(name) + "(" + std::to_string(bytes) + " bytes)";
}

// "h1,h2,h3,h4,p1,p2" as sent after PORT.
sockaddr_in parsePortArgument(std::string_view argument) {
    int fields[6] = {};
    const char* cursor = argument.data();
    const char* const end = argument.data() + argument.size();
    // Each of the first five numbers must be followed by a comma. from_chars accepts a minus sign,
    // hence the check below zero as well as above 255.
    for (int i = 0; i < 6; ++i) {
        const auto [next, error] = std::from_chars(cursor, end, fields[i]);
        const bool last = i == 5;
        if (error != std::errc() || fields[i] < 0 || fields[i] > 255 || (!last && (next == end || *next != ','))) {
            throw std::runtime_error("malformed PORT argument " + printable(argument));
        }
        // After the sixth number the cursor stays where the digits ended, so the check below the
        // loop catches trailing text.
        cursor = last ? next : next + 1;
    }
    if (cursor != end) {
        throw std::runtime_error("malformed PORT argument " + printable(argument));
    }
    const std::string host = std::to_string(fields[0]) + "." + std::to_string(fields[1]) + "." +
                             std::to_string(fields[2]) + "." + std::to_string(fields[3]);
    // The last two fields are the high and low byte of the port: "127,0,0,1,4,210" gives 4 * 256 +
    // 210 = 1234.
    return loopbackAddress(host, static_cast<std::uint16_t>(fields[4] * 256 + fields[5]));
}

// The verb matches in any letter case, and something must follow the blank. The size test comes
// first because std::equal reads as many characters of the line as the verb has.
bool isPortCommand(std::string_view line) {
    constexpr std::string_view verb = "PORT ";
    return line.size() > verb.size() && std::equal(verb.begin(), verb.end(), line.begin(), [](char want, char got) {
               return want == std::toupper(static_cast<unsigned char>(got));
           });
}

// Searches from the newest command back, so a later PORT replaces an earlier one. A malformed
// newest PORT throws instead of falling back to an older one. The caller holds the record's mutex.
sockaddr_in lastPortTarget(const std::vector<std::string>& commands) {
    for (auto line = commands.rbegin(); line != commands.rend(); ++line) {
        if (isPortCommand(*line)) {
            return parsePortArgument(std::string_view(*line).substr(5));
        }
    }
    throw std::runtime_error("the client has sent no PORT command");
}

// With linger on and a time of zero, the later close() sends a reset instead of an orderly end and
// discards unsent bytes. Nothing happens until the descriptor is closed.
void lingerZero(int fd) {
    const linger abortive{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
}

}  // namespace

// What the test can ask about, shared between the script thread and the test thread; each field
// but the condition variable is touched under the mutex.
struct ScriptedFtpServer::Record {
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> commands;
    // Control bytes as received, line ends included; on a TLS connection these are the decrypted
    // bytes.
    std::string raw;
    std::string data;
    std::vector<std::string> failures;
    // Set once the session has closed its sockets, so whoever sees it true also sees the complete
    // record.
    bool finished = false;

    // Takes the mutex itself, so it must not be called with the mutex held.
    void fail(std::string text) {
        const std::lock_guard lock(mutex);
        failures.push_back(std::move(text));
    }
};

// Created by run() and used on the script thread alone, so its own members need no lock; only the
// Record does.
class ScriptedFtpServer::Session {
public:
    Session(int listener, int stop, std::chrono::milliseconds waitBound, Record& record)
        : listener_(listener), stop_(stop), waitBound_(waitBound), record_(record) {}

    void setStep(std::string label) { step_ = std::move(label); }

    void acceptControl() {
        if (control_.fd) {
            // An earlier control connection stays open beside the new one until finish(). Its
            // unread lines go with it, so expect() no longer sees them.
            retired_.push_back(std::exchange(control_, {}));
        }
        // One deadline covers all rounds of the loop, so connections that vanish before accept
        // cannot stretch the wait.
        const Deadline deadline = after(waitBound_);
        for (;;) {
            await(listener_, POLLIN, deadline, "waiting for the client to connect");
            // Accepted sockets are non-blocking so that waiting happens in await(), where a stop
            // request is noticed, and not inside recv or send.
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd >= 0) {
                control_.fd.reset(fd);
                return;
            }
            // These errors mean there is no connection to take this time, for example because the
            // client gave up while queued, so the loop waits for the next.
            if (errno != EAGAIN && errno != EINTR && errno != ECONNABORTED) {
                throwErrno("accept");
            }
        }
    }

    // Takes the server's side of the handshake on the open control connection. Once connection.tls
    // is set, writeAll() and receive() use TLS, so a plain reply that invites the client to start
    // TLS must be sent by an earlier step.
    void startTls(const IssuedCertificate& certificate) {
        Connection& connection = control();
        // Each SSL keeps its own reference to its context, so a second startTls() may replace this
        // one while a retired connection still uses the old.
        tlsContext_.reset(SSL_CTX_new(TLS_server_method()));
        if (!tlsContext_ ||
            SSL_CTX_use_certificate_file(tlsContext_.get(), certificate.certificate.c_str(), SSL_FILETYPE_PEM) != 1 ||
            SSL_CTX_use_PrivateKey_file(tlsContext_.get(), certificate.key.c_str(), SSL_FILETYPE_PEM) != 1) {
            throw std::runtime_error("cannot load the TLS certificate");
        }
        connection.tls.reset(SSL_new(tlsContext_.get()));
        SSL_set_fd(connection.tls.get(), connection.fd.get());
        SSL_set_accept_state(connection.tls.get());
        const Deadline deadline = after(waitBound_);
        // On a non-blocking socket the handshake returns early whenever it needs the client, so it
        // is called again after each wait until it reports 1.
        for (int result; (result = SSL_do_handshake(connection.tls.get())) != 1;) {
            awaitTls(connection, result, deadline, "the TLS handshake");
        }
    }

    void send(const std::string& bytes) {
        if (!writeAll(control(), bytes, after(waitBound_), "sending a reply")) {
            throw std::runtime_error("the client closed the control connection");
        }
    }

    // The step succeeds when a write finds the client gone. A client that stops reading without
    // closing runs into the timeout in await(); one that keeps reading reaches the throw below the
    // loop.
    void sendUntilClosed(const std::string& chunk) {
        const Deadline deadline = after(kUntilClosedBound);
        while (std::chrono::steady_clock::now() < deadline) {
            if (!writeAll(control(), chunk, deadline, "sending replies until the client closes")) {
                control_ = {};
                return;
            }
        }
        throw std::runtime_error("the client kept the control connection open for 60 s");
    }

    // Takes exactly one line, and no value accepts any line. A wrong line is recorded as a failure
    // but the script plays on, while a missing line throws and ends it.
    void expect(const std::optional<std::string>& wanted) {
        Connection& connection = control();
        const Deadline deadline = after(waitBound_);
        // One read may bring part of a line or several lines. If "USER a" and "PASS b" arrive
        // together, the first call takes "USER a" and the next finds "PASS b" here without
        // reading.
        while (connection.unread.empty()) {
            if (!pull(connection, deadline, "waiting for a command line")) {
                throw std::runtime_error("the client closed the control connection");
            }
        }
        const std::string line = std::move(connection.unread.front());
        connection.unread.pop_front();
        if (wanted && line != *wanted) {
            record_.fail(step_ + ": got " + printable(line));
        }
    }

    void delay(std::chrono::milliseconds duration) {
        // With no descriptor to watch, running out of time is the normal end of this wait; only a
        // stop request cuts it short.
        if (waitFor(-1, 0, after(duration), stop_) == Readiness::Stopped) {
            throw Halt{};
        }
    }

    void closeControl(bool reset) { retire(control(), reset); }

    // Lines that arrive meanwhile are recorded, but those no expect() has taken are dropped with
    // the connection. A reset counts as a close.
    void waitForClientClose() {
        Connection& connection = control();
        const Deadline deadline = after(waitBound_);
        while (pull(connection, deadline, "waiting for the client to close the control connection")) {
        }
        connection = {};
    }

    // Opens a new passive port and tells the client about it. With full set, a connection of the
    // server's own occupies the accept queue, so the client's attempt gets no answer.
    void listenPassive(const PassiveReply& reply, bool full) {
        passive_ = full ? listenOnLoopback(0) : listenOnLoopback();
        const std::uint16_t port = localPort(passive_.get());
        if (full) {
            // Linux queues one connection beyond a backlog of 0 and drops the SYNs after it.
            filler_ = connectTo(loopbackAddress("127.0.0.1", port), nullptr, after(waitBound_), stop_);
            if (!filler_) {
                throw Halt{};
            }
        }
        // Sent last, because the client may connect as soon as it reads the reply: the port must
        // be listening by then, and the queue filled if it is to be full.
        send(reply(port));
    }

    // The passive port stays open afterwards, so a further call can accept another connection on
    // it, which replaces the current one.
    void acceptData() {
        if (!passive_) {
            throw std::runtime_error("no passive port is open");
        }
        const Deadline deadline = after(waitBound_);
        for (;;) {
            await(passive_.get(), POLLIN, deadline, "waiting for the client's data connection");
            const int fd = ::accept4(passive_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd >= 0) {
                data_.reset(fd);
                return;
            }
            if (errno != EAGAIN && errno != EINTR && errno != ECONNABORTED) {
                throwErrno("accept on the passive port");
            }
        }
    }

    // Connects to the address of the client's latest PORT. Only lines already read are recorded,
    // so an expect step has to take the PORT command first.
    void connectData(const std::optional<sockaddr_in>& local) {
        sockaddr_in peer;
        {
            // The lock covers just the lookup; holding it while connecting would block the test
            // thread's getters.
            const std::lock_guard lock(record_.mutex);
            peer = lastPortTarget(record_.commands);
        }
        data_.reset();
        data_ = connectTo(peer, local ? &*local : nullptr, after(waitBound_), stop_);
        if (!data_) {
            throw Halt{};
        }
    }

    // Leaves the connection open, so closeData() must follow where the client waits for the end of
    // the file. A client that closes early is a failure here, unlike in the slow and until-closed
    // variants.
    void sendData(const std::string& bytes) {
        if (!writeAll(data().get(), bytes, after(waitBound_), "sending data")) {
            data_.reset();
            throw std::runtime_error("the client closed the data connection before taking all " +
                                     std::to_string(bytes.size()) + " bytes");
        }
    }

    // Ten bytes with a chunk size of 4 go out as 4, 4 and 2 with two pauses between. Each chunk
    // gets a full waitBound_ of its own, and a client that closes midway ends the step without a
    // failure.
    void sendDataSlowly(std::string_view bytes, std::size_t chunkSize, std::chrono::milliseconds between) {
        while (!bytes.empty()) {
            const std::string_view chunk = bytes.substr(0, chunkSize);
            bytes.remove_prefix(chunk.size());
            if (!writeAll(data().get(), chunk, after(waitBound_), "sending data slowly")) {
                data_.reset();
                return;
            }
            if (!bytes.empty()) {
                delay(between);
            }
        }
    }

    void sendDataUntilClosed(const std::string& chunk) {
        const Deadline deadline = after(kUntilClosedBound);
        while (std::chrono::steady_clock::now() < deadline) {
            if (!writeAll(data().get(), chunk, deadline, "sending data until the client closes it")) {
                data_.reset();
                return;
            }
        }
        throw std::runtime_error("the client kept the data connection open for 60 s");
    }

    void receiveData() {
        const int fd = data().get();
        // Bounds the whole upload, not each read.
        const Deadline deadline = after(waitBound_);
        for (;;) {
            await(fd, POLLIN, deadline, "receiving data");
            char buffer[65536];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n > 0) {
                const std::lock_guard lock(record_.mutex);
                // Appended, so the uploads of several receiveData() steps end up one after the
                // other in the same string.
                record_.data.append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0) {
                data_.reset();
                return;
            } else if (errno == ECONNRESET) {
                data_.reset();
                // A reset may have cut the upload short, so it is a failure, though the bytes
                // received before it stay recorded.
                throw std::runtime_error("the client reset the data connection");
            } else if (errno != EAGAIN && errno != EINTR) {
                throwErrno("recv on the data connection");
            }
        }
    }

    // Does nothing when no data connection is open. The linger option has to be set before the
    // descriptor is closed below.
    void closeData(bool reset) {
        if (data_ && reset) {
            lingerZero(data_.get());
        }
        data_.reset();
    }

    // Called by run() however the script ended. Retiring the control connections also records
    // commands that arrived after the last step had read.
    void finish() {
        if (control_.fd) {
            retire(control_, false);
        }
        for (Connection& connection : retired_) {
            retire(connection, false);
        }
        data_.reset();
        passive_.reset();
        filler_.reset();
    }

private:
    // A control connection with its line buffers: partial holds bytes still without a line end,
    // unread the complete lines that no expect() has taken. SSL_set_fd leaves ownership of the
    // descriptor with fd.
    struct Connection {
        UniqueFd fd;
        std::string partial;
        std::deque<std::string> unread;
        std::unique_ptr<SSL, decltype(&SSL_free)> tls{nullptr, SSL_free};
    };

    // A step played without a control connection fails at once with this message instead of
    // waiting on no descriptor.
    Connection& control() {
        if (!control_.fd) {
            throw std::runtime_error("no control connection is open");
        }
        return control_;
    }

    const UniqueFd& data() const {
        if (!data_) {
            throw std::runtime_error("no data connection is open");
        }
        return data_;
    }

    // Turns the outcome of a wait into control flow: a stop ends the script quietly, a timeout
    // becomes a failure. The text in what is phrased to follow "timed out ", as in "timed out
    // waiting for a command line".
    void await(int fd, short events, Deadline deadline, const char* what) const {
        switch (waitFor(fd, events, deadline, stop_)) {
        case Readiness::Stopped:
            throw Halt{};
        case Readiness::TimedOut:
            throw std::runtime_error(std::string("timed out ") + what);
        case Readiness::Ready:
            return;
        }
    }

    // False when the client went away before every byte was written.
    bool writeAll(int fd, std::string_view bytes, Deadline deadline, const char* what) const {
        while (!bytes.empty()) {
            await(fd, POLLOUT, deadline, what);
            // MSG_NOSIGNAL makes a write to a closed connection return EPIPE instead of raising
            // SIGPIPE. The call may take only part of the bytes: if 6 of 10 go out, the loop
            // continues with the other 4.
            const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n >= 0) {
                bytes.remove_prefix(static_cast<std::size_t>(n));
            } else if (errno == EPIPE || errno == ECONNRESET) {
                return false;
            } else if (errno != EAGAIN && errno != EINTR) {
                throwErrno(std::string("send while ") + what);
            }
        }
        return true;
    }

    // Waits for what a TLS call that gave result needs; throws when it failed for good.
    void awaitTls(Connection& connection, int result, Deadline deadline, const char* what) const {
        // A TLS write may have to read first and a read may have to write, so the direction to
        // wait for comes from OpenSSL and not from the calling operation.
        switch (SSL_get_error(connection.tls.get(), result)) {
        case SSL_ERROR_WANT_READ:
            await(connection.fd.get(), POLLIN, deadline, what);
            return;
        case SSL_ERROR_WANT_WRITE:
            await(connection.fd.get(), POLLOUT, deadline, what);
            return;
        default:
            // The error queue belongs to the thread, and entries left in it would mislead
            // SSL_get_error on a later call.
            ERR_clear_error();
            throw std::runtime_error(std::string("TLS failed during ") + what);
        }
    }

    bool writeAll(Connection& connection, std::string_view bytes, Deadline deadline, const char* what) const {
        if (!connection.tls) {
            return writeAll(connection.fd.get(), bytes, deadline, what);
        }
        while (!bytes.empty()) {
            std::size_t sent = 0;
            // After a WANT result OpenSSL expects the same buffer and length again; that holds
            // because bytes only shrinks after a success.
            const int result = SSL_write_ex(connection.tls.get(), bytes.data(), bytes.size(), &sent);
            if (result == 1) {
                bytes.remove_prefix(sent);
            } else if (SSL_get_error(connection.tls.get(), result) == SSL_ERROR_SYSCALL) {
                // A failed socket call during a TLS write is taken as the client being gone, the
                // counterpart of EPIPE and ECONNRESET in the plain overload.
                ERR_clear_error();
                return false;
            } else {
                awaitTls(connection, result, deadline, what);
            }
        }
        return true;
    }

    // Like recv: the count read, 0 at the end, -1 with errno EAGAIN when nothing is there yet.
    static ssize_t receive(Connection& connection, char* buffer, std::size_t size) {
        if (!connection.tls) {
            return ::recv(connection.fd.get(), buffer, size, 0);
        }
        std::size_t got = 0;
        const int result = SSL_read_ex(connection.tls.get(), buffer, size, &got);
        if (result == 1) {
            return static_cast<ssize_t>(got);
        }
        // Must come before the queue is cleared, since SSL_get_error looks at the queue to
        // classify the result.
        const int error = SSL_get_error(connection.tls.get(), result);
        ERR_clear_error();
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            // Reported the way recv does it, so pull() and retire() need no TLS case of their own.
            errno = EAGAIN;
            return -1;
        }
        // A TLS close by the client and a failed connection both count as the end.
        return 0;
    }

    // One read from a control connection; false once the client has closed or reset it.
    bool pull(Connection& connection, Deadline deadline, const char* what) {
        // OpenSSL may already hold decrypted bytes while the socket has none left: reading 4096
        // bytes of a 6000-byte record leaves 1904 pending. Waiting on the socket then could time
        // out with input at hand.
        if (!connection.tls || SSL_pending(connection.tls.get()) == 0) {
            await(connection.fd.get(), POLLIN, deadline, what);
        }
        char buffer[4096];
        const ssize_t n = receive(connection, buffer, sizeof buffer);
        if (n > 0) {
            take(connection, std::string_view(buffer, static_cast<std::size_t>(n)));
            return true;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            // Nothing was read, but the connection is still open; callers loop and share one
            // deadline across the rounds.
            return true;
        }
        if (n < 0 && errno != ECONNRESET) {
            throwErrno("recv on the control connection");
        }
        flushTail(connection);
        return false;
    }

    // Splits the stream into lines at each newline and strips one carriage return before it. From
    // "NOOP\r\nQU" it yields "NOOP" and keeps "QU" until the rest arrives; a newline alone yields
    // an empty command.
    void take(Connection& connection, std::string_view bytes) {
        const std::lock_guard lock(record_.mutex);
        record_.raw += bytes;
        connection.partial += bytes;
        for (std::size_t end; (end = connection.partial.find('\n')) != std::string::npos;) {
            std::string line = connection.partial.substr(0, end);
            connection.partial.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            // The line goes to the record as a copy first, because the next statement moves it
            // away.
            record_.commands.push_back(line);
            connection.unread.push_back(std::move(line));
        }
    }

    // Bytes without a line end are recorded as a last command but not added to unread, so no
    // expect() is satisfied by them.
    void flushTail(Connection& connection) {
        if (!connection.partial.empty()) {
            const std::lock_guard lock(record_.mutex);
            record_.commands.push_back(std::exchange(connection.partial, {}));
        }
    }

    // Reads what already arrived first, so it is recorded and the close stays orderly.
    void retire(Connection& connection, bool reset) {
        char buffer[4096];
        // Closing a socket that still has unread input makes TCP send a reset, which can cost the
        // client the last reply. The socket is non-blocking, so the loop stops when nothing more
        // is there.
        for (ssize_t n; (n = receive(connection, buffer, sizeof buffer)) > 0;) {
            take(connection, std::string_view(buffer, static_cast<std::size_t>(n)));
        }
        flushTail(connection);
        if (reset) {
            lingerZero(connection.fd.get());
        } else if (connection.tls) {
            // Sends the TLS close notice without waiting for the client's answer. A reset skips
            // it, so the connection breaks off without notice.
            SSL_shutdown(connection.tls.get());
            ERR_clear_error();
        }
        connection = {};
    }

    // Both descriptors belong to the server, which joins the script thread before it closes them.
    const int listener_;
    const int stop_;
    const std::chrono::milliseconds waitBound_;
    Record& record_;
    std::string step_;
    Connection control_;
    std::vector<Connection> retired_;
    UniqueFd data_;
    UniqueFd passive_;
    UniqueFd filler_;  // holds the accept queue of a full passive port
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> tlsContext_{nullptr, SSL_CTX_free};
};

// The listener is open from here on, so port() can be handed to a client before start(); an early
// connection waits in the queue for the accept step.
ScriptedFtpServer::ScriptedFtpServer(std::chrono::milliseconds waitBound)
    : waitBound_(waitBound),
      listener_(listenOnLoopback()),
      stop_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      record_(std::make_unique<Record>()) {
    if (!stop_) {
        throwErrno("eventfd");
    }
}

ScriptedFtpServer::~ScriptedFtpServer() {
    if (thread_.joinable()) {
        // Without this write the join would last until the running step finished or timed out. The
        // thread must be joined because destroying a joinable std::thread terminates the process.
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(stop_.get(), &one, sizeof one);
        thread_.join();
    }
}

std::uint16_t ScriptedFtpServer::port() const { return localPort(listener_.get()); }

// The script thread reads steps_ without a lock, so the list must not change once start() has been
// called.
ScriptedFtpServer& ScriptedFtpServer::add(std::string label, std::function<void(Session&)> play) {
    if (started_) {
        throw std::logic_error("script steps must be added before start()");
    }
    steps_.push_back({std::move(label), std::move(play)});
    return *this;
}

ScriptedFtpServer& ScriptedFtpServer::acceptControl() {
    return add(std::string(kAcceptLabel), [](Session& s) { s.acceptControl(); });
}

ScriptedFtpServer& ScriptedFtpServer::send(std::string bytes) {
    // Made before the next statement moves the bytes into the step.
    std::string label = "send(" + printable(bytes) + ")";
    return add(std::move(label), [bytes = std::move(bytes)](Session& s) { s.send(bytes); });
}

ScriptedFtpServer& ScriptedFtpServer::expect(std::string line) {
    std::string label = "expect(" + printable(line) + ")";
    return add(std::move(label), [line = std::move(line)](Session& s) { s.expect(line); });
}

ScriptedFtpServer& ScriptedFtpServer::expectAny() {
    return add("expectAny()", [](Session& s) { s.expect(std::nullopt); });
}

ScriptedFtpServer& ScriptedFtpServer::sendUntilClosed(std::string chunk) {
    // An empty chunk would write nothing, so the step could not notice the client closing and
    // would spin until its deadline.
    if (chunk.empty()) {
        throw std::invalid_argument("sendUntilClosed needs a non-empty chunk");
    }
    std::string label = sizeLabel("sendUntilClosed", chunk.size());
    return add(std::move(label), [chunk = std::move(chunk)](Session& s) { s.sendUntilClosed(chunk); });
}

ScriptedFtpServer& ScriptedFtpServer::delay(std::chrono::milliseconds duration) {
    return add("delay(" + std::to_string(duration.count()) + " ms)", [duration](Session& s) { s.delay(duration); });
}

ScriptedFtpServer& ScriptedFtpServer::startTls(IssuedCertificate certificate) {
    return add("startTls()", [certificate = std::move(certificate)](Session& s) { s.startTls(certificate); });
}

ScriptedFtpServer& ScriptedFtpServer::closeControl() {
    return add("closeControl()", [](Session& s) { s.closeControl(false); });
}

ScriptedFtpServer& ScriptedFtpServer::resetControl() {
    return add("resetControl()", [](Session& s) { s.closeControl(true); });
}

ScriptedFtpServer& ScriptedFtpServer::waitForClientClose() {
    return add("waitForClientClose()", [](Session& s) { s.waitForClientClose(); });
}

ScriptedFtpServer& ScriptedFtpServer::listenPassive(PassiveReply reply) {
    // The reply is a function because the port is only known when the step plays and the listener
    // has been opened.
    return add("listenPassive()", [reply = std::move(reply)](Session& s) { s.listenPassive(reply, false); });
}

ScriptedFtpServer& ScriptedFtpServer::listenPassiveFull(PassiveReply reply) {
    return add("listenPassiveFull()", [reply = std::move(reply)](Session& s) { s.listenPassive(reply, true); });
}

ScriptedFtpServer& ScriptedFtpServer::acceptData() {
    return add("acceptData()", [](Session& s) { s.acceptData(); });
}

ScriptedFtpServer& ScriptedFtpServer::connectData() {
    return add("connectData()", [](Session& s) { s.connectData(std::nullopt); });
}

ScriptedFtpServer& ScriptedFtpServer::connectDataFrom(std::string localAddress) {
    // The address is converted while the script is being built; port 0 leaves the local port to
    // the system.
    const sockaddr_in local = loopbackAddress(localAddress, 0);
    return add("connectDataFrom(" + localAddress + ")", [local](Session& s) { s.connectData(local); });
}

ScriptedFtpServer& ScriptedFtpServer::sendData(std::string bytes) {
    std::string label = sizeLabel("sendData", bytes.size());
    return add(std::move(label), [bytes = std::move(bytes)](Session& s) { s.sendData(bytes); });
}

ScriptedFtpServer& ScriptedFtpServer::sendDataSlowly(std::string bytes, std::size_t chunkSize,
                                                     std::chrono::milliseconds between) {
    // A chunk size of zero would remove nothing from the remaining bytes, and the sending loop
    // would not end.
    if (chunkSize == 0) {
        throw std::invalid_argument("sendDataSlowly needs a chunk size above zero");
    }
    std::string label = sizeLabel("sendDataSlowly", bytes.size());
    return add(std::move(label), [bytes = std::move(bytes), chunkSize, between](Session& s) {
        s.sendDataSlowly(bytes, chunkSize, between);
    });
}

ScriptedFtpServer& ScriptedFtpServer::sendDataUntilClosed(std::string chunk) {
    if (chunk.empty()) {
        throw std::invalid_argument("sendDataUntilClosed needs a non-empty chunk");
    }
    std::string label = sizeLabel("sendDataUntilClosed", chunk.size());
    return add(std::move(label), [chunk = std::move(chunk)](Session& s) { s.sendDataUntilClosed(chunk); });
}

ScriptedFtpServer& ScriptedFtpServer::receiveData() {
    return add("receiveData()", [](Session& s) { s.receiveData(); });
}

ScriptedFtpServer& ScriptedFtpServer::closeData() {
    return add("closeData()", [](Session& s) { s.closeData(false); });
}

ScriptedFtpServer& ScriptedFtpServer::resetData() {
    return add("resetData()", [](Session& s) { s.closeData(true); });
}

ScriptedFtpServer& ScriptedFtpServer::end() {
    // Steps added after this one are not played; the connections are still closed by finish().
    return add("end()", [](Session&) { throw Halt{}; });
}

void ScriptedFtpServer::start() {
    if (started_) {
        throw std::logic_error("the script has already started");
    }
    // The inserted accept counts in the step numbers: if the first call was send(), its failures
    // read "step 2 send(...)".
    if (steps_.empty() || steps_.front().label != kAcceptLabel) {
        steps_.insert(steps_.begin(), {std::string(kAcceptLabel), [](Session& s) { s.acceptControl(); }});
    }
    started_ = true;
    thread_ = std::thread([this] { run(); });
}

void ScriptedFtpServer::run() {
    // A client that hangs up on a TLS write (a refused certificate) must not end the test process.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    // OpenSSL writes to the socket without MSG_NOSIGNAL, so the signal is blocked instead, and
    // only for this thread.
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    Session session(listener_.get(), stop_.get(), waitBound_, *record_);
    for (std::size_t i = 0; i < steps_.size(); ++i) {
        const std::string label = "step " + std::to_string(i + 1) + " " + steps_[i].label;
        session.setStep(label);
        try {
            steps_[i].play(session);
        } catch (const Halt&) {
            break;
        } catch (const std::exception& error) {
            // The label names the step's position and its arguments, so a timeout can be traced to
            // the builder call that added it.
            record_->fail(label + ": " + error.what());
            break;
        }
    }
    // Must come before finished is set, so that a successful join() finds the last commands
    // recorded and the sockets closed.
    session.finish();
    {
        const std::lock_guard lock(record_->mutex);
        record_->finished = true;
    }
    record_->changed.notify_all();
}

// Without a thread to join it gives true if the script was joined earlier and false if it never
// started. After a timeout the thread keeps running, and join() may be called again.
bool ScriptedFtpServer::join(std::chrono::milliseconds bound) {
    if (!thread_.joinable()) {
        return finished();
    }
    {
        std::unique_lock lock(record_->mutex);
        // The predicate covers a script that finished before the wait began, whose notification
        // would otherwise be missed.
        if (!record_->changed.wait_for(lock, bound, [this] { return record_->finished; })) {
            return false;
        }
    }
    thread_.join();
    return true;
}

bool ScriptedFtpServer::finished() const {
    const std::lock_guard lock(record_->mutex);
    return record_->finished;
}

// Returns a copy made under the lock, so it may be called while the script is still adding
// commands.
std::vector<std::string> ScriptedFtpServer::commands() const {
    const std::lock_guard lock(record_->mutex);
    return record_->commands;
}

std::string ScriptedFtpServer::rawControlBytes() const {
    const std::lock_guard lock(record_->mutex);
    return record_->raw;
}

std::string ScriptedFtpServer::dataReceived() const {
    const std::lock_guard lock(record_->mutex);
    return record_->data;
}

std::vector<std::string> ScriptedFtpServer::failures() const {
    const std::lock_guard lock(record_->mutex);
    return record_->failures;
}

// hostFields is the address with commas, as in "127,0,0,1". Port 1234 is then sent as 4,210, since
// 1234 = 4 * 256 + 210, the reverse of parsePortArgument().
ScriptedFtpServer::PassiveReply pasvReply(std::string hostFields) {
    return [hostFields = std::move(hostFields)](std::uint16_t port) {
        return "227 Entering Passive Mode (" + hostFields + "," + std::to_string(port / 256) + "," +
               std::to_string(port % 256) + ")\r\n";
    };
}

// The extended reply carries only the port; the client takes the host from its control connection.
ScriptedFtpServer::PassiveReply epsvReply() {
    return [](std::uint16_t port) { return "229 Entering Extended Passive Mode (|||" + std::to_string(port) + "|)\r\n"; };
}

// An empty report means the script finished without failures. Otherwise everything goes into one
// test failure at the caller's line, with the commands received so far to show how far the client
// got.
void expectScriptPlayed(ScriptedFtpServer& server, CallerLine where) {
    std::string report = server.join() ? "" : "the script was still playing\n";
    for (const std::string& failure : server.failures()) {
        report += failure + "\n";
    }
    if (report.empty()) {
        return;
    }
    report += "commands received:\n";
    for (const std::string& command : server.commands()) {
        report += "  " + printable(command) + "\n";
    }
    ADD_FAILURE_AT(where.file, where.line) << report;
}

}  // namespace tolvex::test
