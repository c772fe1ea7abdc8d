// The two text-mode streams over a file in memory: what is stored for what arrives, chunk
// by chunk, and what goes out for a file, however the sender takes and rewinds it.
#include "platform/TextLineEnds.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

std::string contents(TMemoryStream& file) { return std::string(file.Memory(), static_cast<std::size_t>(file.Size())); }

struct CaptureCase {
    const char* name;
    std::vector<std::string> chunks;
    std::string stored;
};
void PrintTo(const CaptureCase& c, std::ostream* os) { *os << c.name; }

class Capture : public ::testing::TestWithParam<CaptureCase> {};

TEST_P(Capture, StoresCrLfAsLfWhereverTheChunksEnd)
{
    for (const bool produced : {false, true}) {
        TMemoryStream file;
        TTextCaptureStream text(file);
        std::int64_t taken = 0;
        for (const std::string& chunk : GetParam().chunks) {
            if (produced) {
                // As a receive hands it over: straight into the stream, at most the bytes offered.
                EXPECT_EQ(text.WriteFrom(static_cast<int>(chunk.size()) + 5,
                              [&](char* bytes, int) {
                                  chunk.copy(bytes, chunk.size());
                                  return static_cast<int>(chunk.size());
                              }),
                    static_cast<int>(chunk.size()));
            } else {
                text.WriteBuffer(chunk.data(), static_cast<std::int64_t>(chunk.size()));
            }
            taken += static_cast<std::int64_t>(chunk.size());
        }
        text.Finish();
        EXPECT_EQ(contents(file), GetParam().stored) << (produced ? "WriteFrom" : "Write");
        EXPECT_EQ(text.Size(), taken);
        EXPECT_EQ(text.Position(), taken);
    }
}

INSTANTIATE_TEST_SUITE_P(Chunks, Capture,
    ::testing::Values(CaptureCase{"WholeLines", {"a\r\nb\r\n"}, "a\nb\n"},
        CaptureCase{"CrLfSplitBetweenChunks", {"a\r", "\nb\r", "\n"}, "a\nb\n"},
        CaptureCase{"LoneCrStays", {"a\rb"}, "a\rb"},
        CaptureCase{"LoneCrAtAChunkEnd", {"a\r", "b"}, "a\rb"},
        CaptureCase{"CrAtTheVeryEnd", {"a\r"}, "a\r"},
        CaptureCase{"CrBeforeCrLf", {"a\r", "\r", "\n"}, "a\r\n"},
        CaptureCase{"LfAloneStays", {"a\nb\n\r"}, "a\nb\n\r"},
        CaptureCase{"EmptyChunksChangeNothing", {"a\r", "", "\n"}, "a\n"}),
    [](const auto& info) { return std::string(info.param.name); });

struct SendCase {
    const char* name;
    std::string file;
    std::string wire;
};
void PrintTo(const SendCase& c, std::ostream* os) { *os << c.name; }

class Send : public ::testing::TestWithParam<SendCase> {};

// Takes at most `bite` bytes a turn, and after each turn rewinds and comes back as the sender
// does after a would-block; every `repeat` turns it goes back one bite and takes it again.
std::string sendAll(TStream& text, int bite, int repeat)
{
    std::string wire;
    for (int turn = 1;; ++turn) {
        const std::int64_t at = static_cast<std::int64_t>(wire.size());
        text.SetPosition(0);
        text.SetPosition(at);
        const int taken = text.ReadTo(64, [&](const char* bytes, int n) {
            const int k = std::min(n, bite);
            wire.append(bytes, static_cast<std::size_t>(k));
            return k;
        });
        if (taken <= 0)
            return wire;
        if (turn % repeat == 0 && wire.size() >= static_cast<std::size_t>(bite))
            wire.resize(wire.size() - static_cast<std::size_t>(bite));
    }
}

TEST_P(Send, SendsLfAsCrLfAndKeepsCrLfWhole)
{
    TMemoryStream file;
    file.WriteBuffer(GetParam().file.data(), static_cast<std::int64_t>(GetParam().file.size()));
    TTextSendStream text(file);
    EXPECT_EQ(text.Size(), static_cast<std::int64_t>(GetParam().wire.size()));
    for (const int bite : {1, 7, 64}) {
        text.SetPosition(0);
        EXPECT_EQ(sendAll(text, bite, 3), GetParam().wire) << "bite " << bite;
    }
    std::string read(GetParam().wire.size() + 10, '?');
    text.SetPosition(0);
    EXPECT_EQ(text.Read(read.data(), static_cast<std::int64_t>(read.size())), static_cast<std::int64_t>(GetParam().wire.size()));
    EXPECT_EQ(read.substr(0, GetParam().wire.size()), GetParam().wire);
}

// A file block holds 16 KiB: CR as its last byte and LF as the next block's first.
const std::string BLOCK_EDGE = std::string(16383, 'x') + "\r\n" + std::string(10, 'y') + "\n";

INSTANTIATE_TEST_SUITE_P(Files, Send,
    ::testing::Values(SendCase{"LfBecomesCrLf", "a\nb\n", "a\r\nb\r\n"}, SendCase{"CrLfIsNotDoubled", "a\r\nb", "a\r\nb"},
        SendCase{"LoneCrStays", "a\rb\r", "a\rb\r"}, SendCase{"EmptyLines", "\n\n", "\r\n\r\n"},
        SendCase{"CrThenCrLf", "\r\r\n", "\r\r\n"}, SendCase{"Empty", "", ""},
        SendCase{"CrLfAcrossFileBlocks", BLOCK_EDGE, std::string(16383, 'x') + "\r\n" + std::string(10, 'y') + "\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
