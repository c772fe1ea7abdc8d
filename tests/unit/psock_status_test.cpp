/*
 * Checks which status texts a TPowersock reports at which ReportLevel. A helper runs the same
 * connection, exchange, provoked error and close at a given level and collects the texts in a set,
 * so order and repeats do not matter. The last test calls StatusMessage directly to show the
 * threshold.
 */
#include "engine/Psock.h"
#include "tests/support/SocketPeer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace tolvex::test;

// One connection, one exchange and one close, heard at each report level.
static std::set<std::string> heardAt(int level)
{
    PeerListener listener;
    TPowersock sock(nullptr);
    std::set<std::string> heard;
    sock.ReportLevel = level;
    sock.OnStatus = [&](TComponent*, const std::string& s) { heard.insert(s); };
    sock.Host = "127.0.0.1";
    sock.Port = listener.port();
    sock.Connect();
    PeerConnection peer = listener.accept();
    peer.send("200 fine\r\n");
    sock.Transaction("NOOP");
    sock.Read(0);
    sock.ErrorText(10061);
    platform::closeSocket(-5);
    try {
        // The exception is expected after the bad handle; only the texts reported on the way to it
        // matter here.
        sock.ErrorManager(platform::WSAEWOULDBLOCK);
    } catch (const ESockError&) {
    }
    sock.Disconnect();
    return heard;
}

TEST(PowersockStatus, EachLevelAddsItsTexts)
{
    const std::set<std::string> level1{"200 fine\r\n"};
    const std::set<std::string> level4{"Sending Buffer", "Request Close Socket"};
    const std::set<std::string> level8{"Connecting", "Resolve Host", "Timer On", "Timer Off", "Transaction",
                                       "Writeln", "Write", "ReadLn", "Read( 0 )", "ReadToStream",
                                       "WriteFromStream", "Looking Up Error Message", "Disconnecting"};
    EXPECT_TRUE(heardAt(0).empty());
    EXPECT_EQ(heardAt(1), level1);
    std::set<std::string> upTo4 = level1;
    upTo4.insert(level4.begin(), level4.end());
    EXPECT_EQ(heardAt(4), upTo4);
    // Checked text by text, so further texts at level 8 would pass, unlike the exact comparisons
    // above.
    const std::set<std::string> at8 = heardAt(8);
    for (const std::string& s : level8)
        EXPECT_TRUE(at8.count(s)) << s;
    EXPECT_FALSE(at8.count("Checking Error In Error Manager"));
    EXPECT_TRUE(heardAt(16).count("Checking Error In Error Manager"));
}

TEST(PowersockStatus, LastStatusKeepsTheLastReportedText)
{
    TPowersock sock(nullptr);
    sock.ReportLevel = 8;
    sock.StatusMessage(8, "eight");
    sock.StatusMessage(9, "nine");
    EXPECT_EQ(sock.LastStatus, "eight");
    // At -1 even a message of level 0 lies above the limit. LastStatus changes only when a text is
    // really reported.
    sock.ReportLevel = -1;
    sock.StatusMessage(0, "zero");
    EXPECT_EQ(sock.LastStatus, "eight");
}
