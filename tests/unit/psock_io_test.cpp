/*
 * Drives a connected TPowersock against a plain loopback peer and pins down what its reads and
 * writes return, when they wait and how they end. Received bytes pass through the message pump
 * into the socket's buffer, from which Read and ReadLn take them, so tests that look at Buffered
 * or Connected pump first. Later makes the peer send, or Cancel strike, while a call is already
 * waiting. The last socket test reconnects a used component to show that nothing is carried over.
 */
#include "tests/support/ConnectedSocket.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/Later.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

using namespace tolvex::test;

namespace {

// A component connected to a plain peer on loopback.
struct Link : ConnectedSocket {
    // Used where the expected outcome is that nothing more happens: there is no condition to wait
    // for, so a fixed 40 ms gives a stray notification the time to show up.
    void settle()
    {
        pumpFor(std::chrono::milliseconds(40));
    }
};


}  // namespace

TEST(PowersockRead, CountsAndLineRules)
{
    Link link;
    EXPECT_EQ(link.sock.Read(0), "") << "Read(0) never waits";
    link.peer.send("abc");
    // Read(5) finds three bytes and has to wait for these four. It then takes abcde and leaves fg,
    // which becomes the start of the next line.
    Later more(30, [&] { link.peer.send("defg"); });
    EXPECT_EQ(link.sock.Read(5), "abcde");
    EXPECT_EQ(link.sock.Buffered(), 2);
    link.peer.send("\r\nx\ny\r\n");
    EXPECT_EQ(link.sock.ReadLn(), "fg\r\n");
    EXPECT_EQ(link.sock.ReadLn(), "x\n") << "a line ending in LF alone keeps the LF alone";
    EXPECT_EQ(link.sock.ReadLn(), "y\r\n");
    link.peer.send("a\r\nb");
    EXPECT_EQ(link.sock.ReadLn(), "a\r\n");
    Later rest(30, [&] { link.peer.send("c\n"); });
    EXPECT_EQ(link.sock.ReadLn(), "bc\n") << "a further ReadLn waits for the next LF";
}

TEST(PowersockRead, TransactionReplyNumbers)
{
    struct Case {
        const char* reply;
        std::optional<int> number;  // empty: the run time's range error
    };
    // Only digits at the very start count, so a leading space gives 0 and 0042 gives 42. The
    // result must fit 16 signed bits: 32767 passes and 40000 raises the range error. A number too
    // big even for 32 bits, such as 2147483648, is taken as no number and gives 0.
    const Case cases[] = {
        {"550 No such file\r\n", 550}, {" 550 indented\r\n", 0},   {"220-welcome\r\n", 220},
        {"hello\r\n", 0},               {"230\n", 230},             {"0042 padded\r\n", 42},
        {"99999999999 eleven digits\r\n", 0}, {"2147483648 over\r\n", 0}, {"40000 too big\r\n", std::nullopt},
        {"32767 edge\r\n", 32767},
    };
    Link link;
    for (const Case& c : cases) {
        // The reply is queued before the command goes out, so Transaction can find it without a
        // second actor.
        link.peer.send(c.reply);
        if (!c.number) {
            EXPECT_EQ(errorOf([&] { link.sock.Transaction("NOOP"); }), "Range check error");
            // The reply is stored before its number is converted, so its text survives the
            // exception.
            EXPECT_EQ(link.sock.LastReply, c.reply);
            continue;
        }
        EXPECT_EQ(link.sock.Transaction("NOOP"), c.reply);
        EXPECT_EQ(link.sock.ReplyNumber, *c.number) << c.reply;
        EXPECT_EQ(link.peer.receive(6), "NOOP\r\n");
    }
}

TEST(PowersockWrite, SendsUpToTheFirstZeroAndAtMost16384Bytes)
{
    Link link;
    // The zero after the sixth byte cuts off the CR LF too, so NOOP follows directly: 6 + 6 = 12
    // bytes.
    link.sock.Write(std::string("DELE a\0b\r\n", 10));
    link.sock.Writeln("NOOP");
    EXPECT_EQ(link.peer.receive(12), "DELE aNOOP\r\n");
    // Of the 20000 bytes 16384 go out and the other 3616 are dropped, not kept for later: the next
    // byte to arrive is the exclamation mark.
    link.sock.Write(std::string(20000, 'z'));
    link.sock.Write("!");
    EXPECT_EQ(link.peer.receive(16385), std::string(16384, 'z') + "!");
}

TEST(PowersockCancel, EachWaitEndsAndTheFlagRulesHold)
{
    Link link;
    link.sock.Cancel();
    link.sock.Writeln("never sent");
    EXPECT_TRUE(link.sock.Canceled) << "a send after Cancel returns quietly";
    EXPECT_EQ(errorOf([&] { link.sock.ReadLn(); }), "Socket readln aborted");
    EXPECT_TRUE(link.sock.Canceled) << "ReadLn leaves the flag";
    EXPECT_EQ(errorOf([&] { link.sock.Read(1); }), "Socket send aborted");
    EXPECT_FALSE(link.sock.Canceled) << "Read clears it";

    {
        Later cancel(30, [&] { link.sock.Cancel(); });
        EXPECT_EQ(errorOf([&] { link.sock.ReadLn(); }), "Socket readln aborted");
    }
    // ReadLn has left the flag set. Without this reset Read(3) would be aborted at once instead of
    // while it waits.
    link.sock.Canceled = false;
    {
        Later cancel(30, [&] { link.sock.Cancel(); });
        EXPECT_EQ(errorOf([&] { link.sock.Read(3); }), "Socket send aborted");
    }
    // A peer that reads nothing fills the buffers until a send has to wait.
    {
        Later cancel(200, [&] { link.sock.Cancel(); });
        std::string error;
        // 4000 blocks of 16384 bytes are about 65 MB, meant to be far more than the connection can
        // buffer. The bound ends the loop even if no Write ever waits.
        for (int i = 0; i < 4000 && error.empty(); ++i)
            error = errorOf([&] { link.sock.Write(std::string(16384, 'f')); });
        EXPECT_EQ(error, "Socket send aborted");
        EXPECT_FALSE(link.sock.Canceled);
    }
    link.settle();
    // The peer has read nothing until now, so it gets the oldest bytes first: a queued "never
    // sent" would stand ahead of the fill.
    EXPECT_EQ(link.peer.receive(6), "ffffff") << "the send after Cancel queued nothing";
}

TEST(PowersockRead, ACancelledReadSwitchesTheSocketsNotificationsOff)
{
    Link link;
    link.sock.Cancel();
    link.peer.send("one");
    // The first notification still stores its three bytes although the flag is set. Clearing the
    // flag afterwards does not bring the notifications back, so the second text never reaches the
    // buffer.
    ASSERT_TRUE(pumpUntil([&] { return link.sock.Buffered() == 3; }));
    link.sock.Canceled = false;
    link.peer.send("two");
    link.settle();
    EXPECT_EQ(link.sock.Buffered(), 3);
}

TEST(PowersockRead, AFullChunkIsFollowedByAnImmediateReRead)
{
    // A chunk holds at most 16383 bytes. With 16382 it is not full and one read is enough; with
    // 16383 more could be waiting, so a second read follows and finds the socket empty.
    for (int size : {16382, 16383}) {
        Link link;
        // Level 8 is needed to hear the ReadToStream text, by which the reads are counted.
        link.sock.ReportLevel = 8;
        int reads = 0;
        link.sock.OnStatus = [&](TComponent*, const std::string& s) { reads += s == "ReadToStream"; };
        int errors = 0;
        link.sock.OnError = [&](TComponent*, std::uint16_t, const std::string&) { ++errors; };
        link.peer.send(std::string(static_cast<std::size_t>(size), 'q'));
        ASSERT_TRUE(pumpUntil([&] { return link.sock.Buffered() == size; }));
        link.settle();
        EXPECT_EQ(reads, size == 16383 ? 2 : 1) << size;
        EXPECT_EQ(errors, 0) << "an empty socket after a full chunk is no error";
    }
}

TEST(PowersockRead, ChunksOfAtMost16383BytesAreCountedWhileCounting)
{
    Link link;
    link.sock.Counting = true;
    std::vector<std::int64_t> seen;
    link.sock.OnPacketRecvd = [&](TComponent*) { seen.push_back(link.sock.BytesRecvd); };
    link.peer.send(std::string(40000, 'c'));
    ASSERT_TRUE(pumpUntil([&] { return link.sock.Buffered() == 40000; }));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), 40000);
    std::int64_t previous = 0;
    // The totals are cumulative, so the difference between neighbours is what one packet added;
    // 40000 bytes therefore need at least three.
    for (std::int64_t total : seen) {
        EXPECT_LE(total - previous, 16383);
        previous = total;
    }
}

TEST(PowersockClosed, BufferedBytesComeFirstThenAnError)
{
    Link link;
    link.peer.send("220 last line\r\nno line end");
    link.peer.close();
    // The close does not discard what came before it. A rest without LF is handed out as a last
    // line, and only an empty buffer gives the error; Read(0) asks for nothing and does not fail
    // even then.
    EXPECT_EQ(link.sock.ReadLn(), "220 last line\r\n");
    EXPECT_EQ(link.sock.ReadLn(), "no line end");
    EXPECT_EQ(errorOf([&] { link.sock.ReadLn(); }), "Connection Closed");
    EXPECT_EQ(errorOf([&] { link.sock.Read(4); }), "Connection Closed");
    EXPECT_EQ(link.sock.Read(0), "");
    EXPECT_EQ(errorOf([&] { link.sock.Transaction("NOOP"); }), "Connection Closed");
}

TEST(PowersockClosed, AShortReadAfterACloseDeliversWhatIsLeft)
{
    Link link;
    link.peer.send("abc");
    link.peer.close();
    EXPECT_EQ(link.sock.Read(10), "abc");
}

TEST(PowersockClosed, ASendOnABrokenConnectionFailsInsteadOfWaiting)
{
    Link link;
    std::vector<std::uint16_t> errors;
    link.sock.OnError = [&](TComponent*, std::uint16_t code, const std::string&) { errors.push_back(code); };
    link.peer.reset();
    const std::string error = errorOf([&] {
        // The first Write need not notice the reset, so up to 100 are tried. The error is either
        // the plain closed text or a numbered one, recognised by its colon.
        for (int i = 0; i < 100; ++i)
            link.sock.Write(std::string(16384, 'b'));
    });
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(error == "Connection Closed" || error.find(':') != std::string::npos) << error;
}

TEST(PowersockClosed, NothingOfABrokenConnectionReachesTheNext)
{
    struct Case {
        const char* name;
        std::function<void(Link&)> breakLink;
    };
    // Each case leaves something different behind: a refused command, part of a large send, or a
    // reply nobody read. Each also makes sure that Connected is false before the component is used
    // again.
    const Case cases[] = {
        {"a command written after the close",
            [](Link& link) {
                link.peer.close();
                ASSERT_TRUE(pumpUntil([&] { return !link.sock.Connected; }));
                EXPECT_EQ(errorOf([&] { link.sock.Writeln("DELE x"); }), "Connection Closed");
            }},
        {"a send the peer reset",
            [](Link& link) {
                link.peer.reset();
                EXPECT_NE(errorOf([&] {
                    for (int i = 0; i < 100; ++i)
                        link.sock.Write(std::string(16384, 'b'));
                }),
                    "");
                ASSERT_TRUE(pumpUntil([&] { return !link.sock.Connected; }));
            }},
        {"a reply left unread",
            [](Link& link) {
                link.peer.send("221 bye\r\n");
                link.peer.close();
                ASSERT_TRUE(pumpUntil([&] { return !link.sock.Connected; }));
            }},
    };
    for (const Case& c : cases) {
        Link link;
        c.breakLink(link);
        // The same component now connects to a second listener. A leftover outgoing byte would
        // arrive ahead of USER, and a leftover reply would be returned by ReadLn in place of the
        // greeting.
        PeerListener next;
        link.sock.Port = next.port();
        link.sock.Connect();
        PeerConnection peer = next.accept();
        link.sock.Writeln("USER a");
        EXPECT_EQ(peer.receive(8), "USER a\r\n") << c.name;
        peer.send("220 hello\r\n");
        EXPECT_EQ(link.sock.ReadLn(), "220 hello\r\n") << c.name;
    }
}

TEST(NthField, SplitsAtSingleDelimiters)
{
    struct Case {
        const char* text;
        int n;
        const char* field;
    };
    // Fields count from 1 and every single delimiter ends one, so two spaces in a row enclose an
    // empty field 2. A number past the last field gives an empty text.
    const Case cases[] = {
        {"a  b", 1, "a"}, {"a  b", 2, ""}, {"a  b", 3, "b"}, {"a  b", 4, ""},
        {"CWD docs", 1, "CWD"}, {"PWD", 1, "PWD"}, {"", 1, ""}, {" lead", 1, ""}, {" lead", 2, "lead"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NthField(c.text, ' ', c.n), c.field) << c.text << " #" << c.n;
}
