/*
 * Checks how a TPowersock turns error numbers into text and how ErrorManager treats the platform's
 * last error. Neither test connects: the first only looks up texts, the second provokes an error
 * with a bad handle and then compares the return value, the OnError calls and the exception.
 */
#include "engine/Psock.h"

#include <gtest/gtest.h>

TEST(PowersockErrors, TextsOfTheTable)
{
    TPowersock sock(nullptr);
    const std::pair<std::uint16_t, const char*> cases[] = {
        {0, ""},
        {10004, "10004:Interrupted system call"},
        {10054, "10054:Connection reset by peer"},
        {10061, "10061:Connection refused"},
        {10065, "10065:No route to Host"},
        {10093, "10093:Successful WSAStartup not yet performed"},
        {11001, "11001:Host not found"},
        {11004, "11004:Valid name, no data record of requested type"},
        {10100, "Unknown Error No. 10100"},
        {10001, "Unknown Error No. 10001"},
    };
    for (auto [code, text] : cases)
        EXPECT_EQ(sock.ErrorText(code), text) << code;
}

TEST(PowersockErrors, ManagerToleratesOneCodeAndReportsAnyOther)
{
    TPowersock sock(nullptr);
    std::vector<std::pair<std::uint16_t, std::string>> reported;
    sock.OnError = [&](TComponent*, std::uint16_t code, const std::string& text) { reported.emplace_back(code, text); };

    platform::closeSocket(-7);  // leaves 10038 as the last error
    EXPECT_EQ(sock.ErrorManager(10038), "");
    EXPECT_TRUE(reported.empty());
    EXPECT_EQ(sock.LastErrorCode, 10038u);

    platform::closeSocket(-7);
    try {
        // The argument is the code to tolerate, not the one to report: WSAEWOULDBLOCK differs from
        // the pending 10038, so 10038 goes to OnError and into the exception.
        sock.ErrorManager(platform::WSAEWOULDBLOCK);
        FAIL() << "no exception";
    } catch (const ESockError& e) {
        EXPECT_EQ(e.Message, "10038:Socket operation on non-socket");
    }
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], std::make_pair(std::uint16_t{10038}, std::string("10038:Socket operation on non-socket")));
}
