/*
 * Exercises component ownership, the wording of run-time errors, and the memory and file streams.
 * The component test has destructors append to one shared log, so the order of destruction can be
 * compared as a list. The longer stream tests repeat their writes on a std::string model and
 * compare it with what the stream or the file holds. Writing streams are closed at the end of a
 * block before the file is opened again or read by other means.
 */
#include "platform/Component.h"
#include "platform/Exceptions.h"
#include "platform/Streams.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <vector>

using tolvex::test::errorOf;
using tolvex::test::TempDir;

namespace {

// A component that logs its name while it is destroyed. The log is held by reference, so it has to
// outlive the probes.
struct Probe : TComponent {
    Probe(TComponent* owner, std::vector<std::string>& log, std::string name)
        : TComponent(owner), log_(log), name_(std::move(name))
    {
    }
    ~Probe() override
    {
        // Runs before the entry is made, so that destroying() is already true; otherwise the entry
        // would end in " ?". Children are logged after their owner, which shows that they are
        // freed after this body, by the base class.
        Destroying();
        log_.push_back(name_ + (destroying() ? " destroying" : " ?"));
    }
    std::vector<std::string>& log_;
    std::string name_;
};

}  // namespace

TEST(Component, OwnerFreesItsChildrenAndAChildFreedFirstUnlinksItself)
{
    std::vector<std::string> log;
    {
        Probe owner(nullptr, log, "owner");
        new Probe(&owner, log, "a");
        auto* b = new Probe(&owner, log, "b");
        new Probe(b, log, "b.child");
        auto* c = new Probe(&owner, log, "c");
        // The owner must drop c from its list here, or it would free c a second time at the end of
        // the block.
        delete c;
        EXPECT_EQ(owner.Components().size(), 2u);
    }
    // Children go in reverse order of creation. Freeing b runs to its end first, so b.child goes
    // before a.
    EXPECT_EQ(log, (std::vector<std::string>{"c destroying", "owner destroying", "b destroying",
                                             "b.child destroying", "a destroying"}));
}

TEST(Exceptions, TextsOfTheRunTime)
{
    EXPECT_EQ(ERangeError().Message, "Range check error");
    EXPECT_EQ(EFOpenError("a.txt").Message, "Cannot open file a.txt");
    EXPECT_EQ(EFCreateError("b.txt").Message, "Cannot create file b.txt");
    EXPECT_EQ(EWriteError("c.txt").Message, "Unable to write to c.txt");
    EXPECT_EQ(EConvertError::notAnInteger("12x").Message, "'12x' is not a valid integer value");
    EXPECT_EQ(EListError(7).Message, "List index out of bounds (7)");
    // 65536 is one above the unsigned 16-bit maximum and -32769 one below the signed minimum,
    // while -32768 still fits.
    EXPECT_EQ(errorOf([] { checkedNarrow<std::uint16_t>(65536); }), "Range check error");
    EXPECT_EQ(errorOf([] { checkedNarrow<std::int16_t>(-32769); }), "Range check error");
    EXPECT_EQ(checkedNarrow<std::int16_t>(-32768), -32768);
}

TEST(Streams, MemoryStreamConsumesFromItsFrontAndKeepsAppending)
{
    TMemoryStream m;
    m.WriteBuffer("hello world", 11);
    m.Consume(6);
    EXPECT_EQ(std::string(m.Memory(), static_cast<std::size_t>(m.Size())), "world");
    // A write lands at the current position, so appending needs a seek to the end first.
    m.Seek(0, TSeekOrigin::soEnd);
    m.WriteBuffer("!!", 2);
    char out[8] = {};
    m.SetPosition(0);
    // Eight bytes are asked for and seven are there: a short read returns its count and is no
    // error.
    EXPECT_EQ(m.Read(out, 8), 7);
    EXPECT_EQ(std::string(out, 7), "world!!");
    // A long run of appending at the end and consuming at the front behaves as a queue.
    std::string model = "world!!";
    for (int i = 0; i < 1000; ++i) {
        const std::string chunk = std::to_string(i);
        m.Seek(0, TSeekOrigin::soEnd);
        m.WriteBuffer(chunk.data(), static_cast<std::int64_t>(chunk.size()));
        model += chunk;
        const std::size_t take = static_cast<std::size_t>(i % 4);
        // Each turn adds one to three digits and drops zero to three bytes. Over the loop 2890
        // bytes come and 1500 go, so 1397 remain of the initial 7 and the digits.
        m.Consume(take);
        model.erase(0, std::min(take, model.size()));
    }
    EXPECT_EQ(std::string(m.Memory(), static_cast<std::size_t>(m.Size())), model);
    m.Clear();
    EXPECT_EQ(m.Size(), 0);
}

TEST(Streams, FileStreamModesAndErrors)
{
    TempDir dir;
    const std::string name = (dir.path() / "f.bin").string();
    {
        TFileStream f(name, fmCreate);
        f.WriteBuffer("0123456789", 10);
    }
    {
        // This mode keeps the ten bytes already there, so two more after the seek make 12.
        TFileStream f(name, fmOpenReadWrite);
        f.Seek(0, TSeekOrigin::soEnd);
        f.WriteBuffer("ab", 2);
        EXPECT_EQ(f.Size(), 12);
    }
    TFileStream f(name, fmOpenRead);
    // Position 8 makes the read span both writes: "89" from the first and "ab" from the second.
    f.SetPosition(8);
    char out[4];
    EXPECT_EQ(f.Read(out, 4), 4);
    EXPECT_EQ(std::string(out, 4), "89ab");
    EXPECT_EQ(errorOf([&] { TFileStream(name, fmOpenRead).WriteBuffer("x", 1); }), "Unable to write to " + name);
    EXPECT_EQ(errorOf([&] { TFileStream((dir.path() / "none").string(), fmOpenRead); }),
              "Cannot open file " + (dir.path() / "none").string());
    // POSIX lets a folder be opened for reading, so this refusal needs more than a failing open
    // call.
    EXPECT_EQ(errorOf([&] { TFileStream(dir.path().string(), fmOpenRead); }), "Cannot open file " + dir.path().string())
        << "a folder is no file";
    EXPECT_EQ(errorOf([&] { TFileStream((dir.path() / "no/dir").string(), fmCreate); }),
              "Cannot create file " + (dir.path() / "no/dir").string());
}

TEST(Streams, AFileWrittenToIsNeverReachedThroughALink)
{
    TempDir dir;
    const std::string target = dir.write("target", "precious").string();
    const std::string link = (dir.path() / "link").string();
    std::filesystem::create_symlink(target, link);
    // Both writing modes refuse the link itself, so creating cannot empty the target behind it.
    EXPECT_EQ(errorOf([&] { TFileStream(link, fmCreate); }), "Cannot create file " + link);
    EXPECT_EQ(errorOf([&] { TFileStream(link, fmOpenReadWrite); }), "Cannot open file " + link);
    EXPECT_EQ(dir.read("target"), "precious");
    EXPECT_EQ(TFileStream(link, fmOpenRead).Size(), 8) << "a link is read as what it leads to";
}

TEST(Streams, FileStreamBlocksKeepEveryByteInPlace)
{
    // Chunks of odd sizes written, rewritten, re-read and appended across block borders
    // must leave exactly what a plain model of the file holds.
    TempDir dir;
    const std::string name = (dir.path() / "blocks.bin").string();
    std::string model;
    {
        TFileStream f(name, fmCreate);
        for (int i = 0; i < 400; ++i) {
            // Sizes run from 16383 to 22383 bytes, so the chunk edges keep shifting against any
            // fixed block size, and the letter changes with each chunk so that misplaced bytes
            // show.
            const std::string chunk(static_cast<std::size_t>(16383 + (i % 7) * 1000), static_cast<char>('a' + i % 26));
            f.WriteBuffer(chunk.data(), static_cast<std::int64_t>(chunk.size()));
            model += chunk;
            if (i % 50 == 0) {
                // Even at i = 0 the read is full: it starts at 16383 / 3 = 5461 and ends at 10461,
                // inside the first chunk.
                f.SetPosition(static_cast<std::int64_t>(model.size() / 3));
                char back[5000];
                ASSERT_EQ(f.Read(back, sizeof back), static_cast<std::int64_t>(sizeof back));
                ASSERT_EQ(std::string(back, sizeof back), model.substr(model.size() / 3, sizeof back));
                f.SetPosition(10);
                f.WriteBuffer("XYZ", 3);
                model.replace(10, 3, "XYZ");
                // Without this seek the next chunk would overwrite from position 13, while the
                // model appends it.
                f.Seek(0, TSeekOrigin::soEnd);
            }
        }
        // Asked before Flush, so the size has to include bytes that are still held back.
        EXPECT_EQ(f.Size(), static_cast<std::int64_t>(model.size()));
        f.Flush();
    }
    EXPECT_EQ(dir.read("blocks.bin"), model);
}

TEST(Streams, AChunkLargerThanAFileBlockMovesWholeWithoutACopy)
{
    TempDir dir;
    const std::string name = (dir.path() / "big-chunks.bin").string();
    constexpr int CHUNK = 1 << 20;
    std::string model;
    {
        TFileStream f(name, fmCreate);
        f.WriteBuffer("head", 4);  // held back when the block grows
        model = "head";
        for (int i = 0; i < 3; ++i) {
            int room = 0;
            // The callback fills the room offered and returns how much it produced. The whole
            // megabyte must be offered even while "head" is pending.
            const int n = f.WriteFrom(CHUNK, [&](char* bytes, int max) {
                room = max;
                std::memset(bytes, 'a' + i, static_cast<std::size_t>(max));
                return max;
            });
            EXPECT_EQ(room, CHUNK);
            EXPECT_EQ(n, CHUNK);
            model.append(static_cast<std::size_t>(CHUNK), static_cast<char>('a' + i));
        }
        f.Flush();
    }
    EXPECT_EQ(dir.read("big-chunks.bin"), model);

    TFileStream f(name, fmOpenRead);
    std::string back;
    std::vector<int> offered;
    // The callback returns how many bytes it took, and the loop ends when ReadTo has nothing more
    // to hand over.
    while (f.ReadTo(CHUNK, [&](const char* bytes, int n) {
        offered.push_back(n);
        back.append(bytes, static_cast<std::size_t>(n));
        return n;
    }) > 0) {
    }
    // Three chunks of a megabyte plus the four bytes of "head" leave a last offer of 4.
    EXPECT_EQ(offered, (std::vector<int>{CHUNK, CHUNK, CHUNK, 4}));
    EXPECT_EQ(back, model);
}

// A consumer that takes part of each chunk (TLS takes a record at a time) is offered the rest
// of the block next, not a block read again from where it stopped.
TEST(Streams, APartlyTakenChunkIsFollowedByTheRestOfItsBlock)
{
    TempDir dir;
    constexpr int CHUNK = 65536;
    constexpr int TAKE = 20000;
    // The pattern filled in below repeats every 251 bytes, which divides neither 65536 nor 20000,
    // so a block or a step read from the wrong place does not match.
    std::string model(static_cast<std::size_t>(2 * CHUNK + 5), '\0');
    for (std::size_t i = 0; i < model.size(); ++i)
        model[i] = static_cast<char>(i * 7 % 251);
    const std::string name = dir.write("partly.bin", model).string();
    TFileStream f(name, fmOpenRead);
    std::string back;
    std::vector<int> offered;
    while (f.ReadTo(CHUNK, [&](const char* bytes, int n) {
        offered.push_back(n);
        const int taken = std::min(n, TAKE);
        back.append(bytes, static_cast<std::size_t>(taken));
        return taken;
    }) > 0) {
    }
    // A block is offered as 65536, 45536, 25536 and 5536 bytes. The last is below 20000 and taken
    // whole, so a new block follows; the file ends with 5 bytes.
    EXPECT_EQ(offered, (std::vector<int>{CHUNK, CHUNK - TAKE, CHUNK - 2 * TAKE, CHUNK - 3 * TAKE, CHUNK,
                                         CHUNK - TAKE, CHUNK - 2 * TAKE, CHUNK - 3 * TAKE, 5}));
    EXPECT_TRUE(back == model);
}

TEST(Streams, AWriteTheDiskRefusesIsAnErrorEvenWhenHeldBack)
{
    // This Linux device can be opened, but writes to it fail as if the disk were full.
    TFileStream full("/dev/full", fmOpenReadWrite);
    // Five bytes are held back, so the failure appears only in Flush. The megabyte further down is
    // too much to hold back, so WriteBuffer raises by itself.
    full.WriteBuffer("small", 5);
    EXPECT_EQ(errorOf([&] { full.Flush(); }), "Unable to write to /dev/full");
    const std::string big(1 << 20, 'x');
    EXPECT_EQ(errorOf([&] { full.WriteBuffer(big.data(), static_cast<std::int64_t>(big.size())); }),
              "Unable to write to /dev/full");
}
