/*
 * Exercises the socket component as a data connection: Listen and Accept, then SendFile and
 * CaptureFile with their counters, chunk sizes, cancels and failures. Most tests start from
 * AcceptedData, which runs the whole accept sequence and yields a connected component with a
 * loopback peer as the server. Sending and capturing block the calling thread while they dispatch
 * events, so the peer acts beforehand, from a scheduled callback or on a second thread. The
 * results are compared byte for byte with files in a temporary folder.
 */
#include "engine/Psock.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/Later.h"
#include "tests/support/RandomBytes.h"
#include "tests/support/SocketPeer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using namespace tolvex::test;

namespace {


// A data component after Listen(reply mode), Accept and the adoption the FTP client does.
struct AcceptedData {
    // The OnDisconnect handler captures this object, so it must stay where it was constructed and
    // not be copied or moved.
    TPowersock data{nullptr};
    PeerConnection server;
    int acceptNotices = 0;
    AcceptedData()
    {
        // Installed before Listen because an accept in reply mode is announced through
        // OnDisconnect.
        data.OnDisconnect = [this](TComponent*) { ++acceptNotices; };
        data.Listen(true);
        // The system completes the handshake on the listening socket, so the peer can connect
        // before Accept is called.
        server = connectToLoopback(localPort());
        const std::uint16_t handle = data.Accept();
        // Accept returns the new socket but leaves the listening one in place. The old handle is
        // saved before it is overwritten, as it could not be closed afterwards.
        const std::uint16_t listening = data.Socket;
        data.Socket = handle;
        platform::closeSocket(listening);
        // The adopted socket must be registered with the component's window for its read, write
        // and close events to reach the component.
        platform::asyncSelect(handle, data.WindowHandle, WM_ASYNCSELECT, platform::FD_ALL_EVENTS);
    }
    std::uint16_t localPort()
    {
        platform::SockAddrIn local;
        platform::getSockName(data.Socket, &local);
        return platform::networkToHost16(local.port);
    }
};

}  // namespace

TEST(PowersockData, ListenAcceptAndThePortTexts)
{
    PeerListener control;
    TPowersock sock(nullptr);
    sock.Host = "127.0.0.1";
    sock.Port = control.port();
    sock.Connect();
    // Commas instead of dots, as the FTP PORT command wants: the address text followed by the port
    // text gives its six numbers.
    EXPECT_EQ(sock.GetLocalAddressText(), "127,0,0,1");

    TPowersock data(nullptr);
    data.Listen(true);
    platform::SockAddrIn local;
    platform::getSockName(data.Socket, &local);
    const unsigned port = platform::networkToHost16(local.port);
    EXPECT_NE(port, 0u) << "port 0 lets the system choose";
    // The port goes out as high and low byte: 5001 becomes ",19,137", since 19 * 256 + 137 = 5001.
    EXPECT_EQ(data.GetLocalPortText(), "," + std::to_string(port / 256) + "," + std::to_string(port % 256));
    EXPECT_FALSE(data.AsyncDone);

    int notices = 0;
    data.OnDisconnect = [&](TComponent*) { ++notices; };
    PeerConnection server = connectToLoopback(static_cast<std::uint16_t>(port));
    const std::uint16_t handle = data.Accept();
    EXPECT_NE(handle, data.Socket) << "the accepted socket is not installed by Accept";
    EXPECT_TRUE(data.AsyncDone);
    EXPECT_TRUE(data.Connected);
    EXPECT_EQ(notices, 1) << "an accept in reply mode fires OnDisconnect";
    EXPECT_EQ(platform::inetNtoa(data.SockAddr.addr), "127.0.0.1");
    // The component did not take over this socket, so the test has to close it itself.
    platform::closeSocket(handle);
}

TEST(PowersockData, PortTextOfKnownPorts)
{
    std::string taken;
    // These ports cover a small low byte (1025 is ",4,1"), a middle value and the upper end (65534
    // is ",255,254").
    for (int port : {1025, 5001, 65534}) {
        TPowersock data(nullptr);
        data.Port = port;
        data.Listen(true);
        platform::SockAddrIn local;
        platform::getSockName(data.Socket, &local);
        // A bound port that differs from the one asked for is taken as in use; it is noted for the
        // message at the end and the others are still checked.
        if (platform::networkToHost16(local.port) != port) {
            taken += " " + std::to_string(port);
            continue;
        }
        EXPECT_EQ(data.GetLocalPortText(), "," + std::to_string(port / 256) + "," + std::to_string(port % 256));
    }
    TPowersock data(nullptr);
    // Above 65535, so it must raise an error; cut to 16 bits it would silently listen on 4464.
    data.Port = 70000;
    EXPECT_EQ(errorOf([&] { data.Listen(true); }), "Range check error");
    // Shown as skipped, never as passed: those ports were not checked.
    if (!taken.empty())
        GTEST_SKIP() << "ports in use by another program here, not checked:" << taken;
}

TEST(PowersockData, AcceptWithoutReplyModeWaitsUntilCancel)
{
    TPowersock data(nullptr);
    int accepts = 0;
    data.OnAccept = [&](TComponent*) { ++accepts; };
    data.Listen(false);
    platform::SockAddrIn local;
    platform::getSockName(data.Socket, &local);
    PeerConnection server = connectToLoopback(platform::networkToHost16(local.port));
    // Without reply mode the accept is reported through OnAccept but does not end the wait, so
    // only this cancel lets the call return.
    Later cancel(100, [&] { data.Cancel(); });
    EXPECT_EQ(errorOf([&] { data.Accept(); }), "Accepting Canceled");
    EXPECT_EQ(accepts, 1);
    EXPECT_TRUE(data.Canceled) << "the flag stays set";
}

TEST(PowersockData, SendFileInChunksWithCounters)
{
    TempDir dir;
    struct Case {
        std::size_t size;
        std::vector<std::int64_t> packets;
    };
    std::vector<std::int64_t> whole;  // a file of many blocks still goes in whole chunks
    // Nine full chunks reach 147447, and a tenth would pass 150000, so the loop stops there and
    // the last entry stands for the remaining 2553 bytes.
    for (std::int64_t sent = 16383; sent < 150000; sent += 16383)
        whole.push_back(sent);
    whole.push_back(150000);
    // Packets hold the running total after each send. 40000 leaves a short last chunk of 7234, an
    // empty file sends no packet, and exactly 16383 gives one packet with no empty one after it.
    for (const Case& c : {Case{40000, {16383, 32766, 40000}}, Case{0, {}}, Case{16383, {16383}}, Case{150000, whole}}) {
        AcceptedData link;
        // The size doubles as the seed, so each case has its own content and a failure can be
        // repeated.
        const std::string bytes = randomBytes(c.size, static_cast<unsigned>(c.size));
        dir.write("out.bin", bytes);
        std::vector<std::int64_t> packets;
        link.data.OnPacketSent = [&](TComponent* sender) {
            EXPECT_EQ(sender, &link.data);
            packets.push_back(link.data.BytesSent);
        };
        link.data.SendFile((dir.path() / "out.bin").string());
        EXPECT_EQ(link.data.BytesTotal, static_cast<std::int64_t>(c.size));
        EXPECT_EQ(link.data.BytesSent, static_cast<std::int64_t>(c.size));
        EXPECT_EQ(packets, c.packets) << c.size;
        EXPECT_FALSE(link.data.Counting);
        EXPECT_FALSE(link.data.StreamMode);
        // As an upload does: without linger the close lets the rest go out, not reset it.
        platform::setLinger(link.data.Socket, false, 0);
        link.data.RequestCloseSocket();
        // Reads until the connection ends, so it depends on the close requested just above;
        // otherwise it would go on waiting.
        const std::string received = link.server.receiveUntilClosed();
        EXPECT_EQ(received.size(), bytes.size());
        EXPECT_TRUE(received == bytes) << "first difference at "
                                       << std::mismatch(received.begin(), received.end(), bytes.begin(), bytes.end()).first - received.begin();
    }
}

TEST(PowersockData, CaptureFileWritesEverythingIncludingBytesThatCameBefore)
{
    TempDir dir;
    AcceptedData link;
    const std::string early = "early bytes|";
    const std::string rest = randomBytes(100000, 1);
    link.server.send(early);
    // Waits until the first bytes are in the component's buffer, so that the capture has to write
    // them ahead of what comes from the socket.
    ASSERT_TRUE(pumpUntil([&] { return link.data.Buffered() == static_cast<std::int64_t>(early.size()); }));
    int packets = 0;
    link.data.OnPacketRecvd = [&](TComponent*) { ++packets; };
    // Scheduled, because CaptureFile blocks until the server closes and the rest should arrive
    // while it is running.
    Later send(20, [&] {
        link.server.send(rest);
        link.server.close();
    });
    link.data.CaptureFile((dir.path() / "in.bin").string());
    EXPECT_EQ(dir.read("in.bin"), early + rest);
    EXPECT_GT(packets, 0);
    // The bytes drained at the close are in the file but not counted.
    EXPECT_LE(link.data.BytesRecvd, static_cast<std::int64_t>(early.size() + rest.size()));
    EXPECT_GE(link.data.BytesRecvd, static_cast<std::int64_t>(early.size()));
    EXPECT_EQ(link.data.Buffered(), 0);
}

TEST(PowersockData, ALargerChunkSizeMovesLargerChunksBothWays)
{
    TempDir dir;
    constexpr int CHUNK = 200000;
    const std::string bytes = randomBytes(500000, 7);
    {
        AcceptedData link;
        link.data.ChunkSize = CHUNK;
        dir.write("out.bin", bytes);
        std::vector<std::int64_t> packets;
        link.data.OnPacketSent = [&](TComponent*) { packets.push_back(link.data.BytesSent); };
        std::string received;
        // The peer reads on its own thread: SendFile does not return until everything is handed
        // over, and with nobody reading, full socket buffers could hold it up.
        std::thread peer([&] { received = link.server.receive(bytes.size()); });
        link.data.SendFile((dir.path() / "out.bin").string());
        // The string is written by the other thread, so it may be looked at only after the join.
        peer.join();
        EXPECT_TRUE(received == bytes);
        // A send may take less than a chunk (the socket keeps little unsent), never more.
        ASSERT_FALSE(packets.empty());
        EXPECT_EQ(packets.back(), 500000);
        std::int64_t largestSent = 0;
        // The entries are running totals, so the size of one send is the difference from the entry
        // before, or the first entry itself.
        for (std::size_t i = 0; i < packets.size(); ++i)
            largestSent = std::max(largestSent, packets[i] - (i ? packets[i - 1] : 0));
        // Exceeding the default shows that ChunkSize took effect; the line below keeps it as an
        // upper limit.
        EXPECT_GT(largestSent, CHUNK_SIZE);
        EXPECT_LE(largestSent, CHUNK);
    }
    AcceptedData link;
    link.data.ChunkSize = CHUNK;
    std::int64_t largest = 0;
    std::int64_t last = 0;
    link.data.OnPacketRecvd = [&](TComponent*) {
        largest = std::max(largest, link.data.BytesRecvd - last);
        last = link.data.BytesRecvd;
    };
    std::thread peer([&] {
        link.server.send(bytes);
        link.server.close();
    });
    link.data.CaptureFile((dir.path() / "in.bin").string());
    peer.join();
    EXPECT_TRUE(dir.read("in.bin") == bytes);
    EXPECT_GT(largest, CHUNK_SIZE);
    EXPECT_LE(largest, CHUNK);
}

TEST(PowersockData, CaptureAfterTheServerClosedReturnsAtOnce)
{
    TempDir dir;
    AcceptedData link;
    link.server.send("all of it");
    link.server.close();
    // The close is handled before the capture starts, so no further close event will come to end
    // it; CaptureFile has to notice this and just write out the buffer.
    ASSERT_TRUE(pumpUntil([&] { return !link.data.Connected; }));
    link.data.CaptureFile((dir.path() / "in.bin").string());
    EXPECT_EQ(dir.read("in.bin"), "all of it");
    // These 9 bytes were buffered before the call and still count as received.
    EXPECT_EQ(link.data.BytesRecvd, 9);
}

TEST(PowersockData, CaptureAppendsWhenAsked)
{
    TempDir dir;
    dir.write("part.bin", "first half|");
    AcceptedData link;
    link.server.send("second half");
    link.server.close();
    // The append mode keeps the existing content; the default mode would not serve to continue a
    // partial file.
    link.data.CaptureFile((dir.path() / "part.bin").string(), TPowersock::CaptureMode::append);
    EXPECT_EQ(dir.read("part.bin"), "first half|second half");
}

TEST(PowersockData, ADiskThatRefusesTheDataFailsTheCapture)
{
    AcceptedData link;
    link.server.send(std::string(1000, 'd'));
    link.server.close();
    // On Linux /dev/full can be opened but fails each write with a "no space" error, so the
    // failure comes from writing, not from creating the file.
    EXPECT_EQ(errorOf([&] { link.data.CaptureFile("/dev/full"); }), "Unable to write to /dev/full");
}

TEST(PowersockData, FileErrorsLeaveTheComponentAsItWas)
{
    TempDir dir;
    AcceptedData link;
    // Both pointers are kept to show that a failed open leaves the component with its own streams,
    // not with one for a file that was never opened.
    TStream* queue = link.data.SendStream;
    TStream* buffer = link.data.RecvStream;
    EXPECT_EQ(errorOf([&] { link.data.SendFile((dir.path() / "missing").string()); }), "Cannot open file " + (dir.path() / "missing").string());
    EXPECT_EQ(errorOf([&] { link.data.CaptureFile((dir.path() / "no/such/dir/f").string()); }),
              "Cannot create file " + (dir.path() / "no/such/dir/f").string());
    EXPECT_EQ(link.data.SendStream, queue);
    EXPECT_EQ(link.data.RecvStream, buffer);
    EXPECT_FALSE(link.data.Counting);
}

TEST(PowersockData, CancelEndsStreamingAndKeepsWhatArrived)
{
    TempDir dir;
    {
        AcceptedData link;
        link.server.send("partial");
        Later cancel(100, [&] { link.data.Cancel(); });
        EXPECT_EQ(errorOf([&] { link.data.CaptureFile((dir.path() / "in.bin").string()); }), "Socket send aborted");
        // Unlike a cancelled Connect or Accept, an aborted transfer clears the flag, and what had
        // arrived by then stays in the file.
        EXPECT_FALSE(link.data.Canceled);
        EXPECT_EQ(dir.read("in.bin"), "partial");
    }
    {
        AcceptedData link;  // the server never reads, so the send has to wait
        // 64 << 20 is 64 MiB, far more than is expected to fit into the socket buffers, so the
        // send is still waiting when the cancel comes.
        dir.write("big.bin", std::string(64 << 20, 'b'));
        Later cancel(100, [&] { link.data.Cancel(); });
        EXPECT_EQ(errorOf([&] { link.data.SendFile((dir.path() / "big.bin").string()); }), "Socket send aborted");
        EXPECT_FALSE(link.data.Counting);
        EXPECT_LT(link.data.BytesSent, 64 << 20);
    }
}

TEST(PowersockData, ABrokenUploadFailsInsteadOfWaiting)
{
    TempDir dir;
    AcceptedData link;
    dir.write("big.bin", std::string(64 << 20, 'b'));
    // The reset comes while SendFile is under way, so the loss of the connection has to end its
    // wait.
    Later reset(50, [&] { link.server.reset(); });
    const std::string error = errorOf([&] { link.data.SendFile((dir.path() / "big.bin").string()); });
    // Just the presence of an error is checked, not its wording; returning normally would pass off
    // a partial upload as complete.
    EXPECT_FALSE(error.empty()) << "what the server has is not the file";
    EXPECT_LT(link.data.BytesSent, 64 << 20);
}
