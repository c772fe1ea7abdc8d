/*
 * Checks the store that remembers a certificate fingerprint for a host and port, working on real
 * files in a temporary folder. Each fixture test gets its own empty folder and a store on a path
 * inside it, then goes through trust() and lookup() and looks at the file itself for its mode, its
 * lines and anything left beside it. The parameterised suite first puts something odd at that path
 * and expects both calls to fail without altering it. The last test leaves the fixture and lets
 * the store choose its own path from the environment.
 */
#include "platform/TrustStore.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestCa.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>

using namespace platform;
using namespace tolvex::test;

namespace {

// Builds a well-formed value from one repeated character: the prefix, then 32 pairs joined by
// colons. For 'A' that is "SHA256:AA:AA:...:AA", 7 + 64 + 31 = 102 characters.
std::string fingerprint(char fill)
{
    std::string text = "SHA256:";
    // The first pair gets an empty separator, so the text neither starts nor ends its pairs with a
    // colon.
    for (int i = 0; i < 32; ++i)
        text.append(i == 0 ? "" : ":").append(2, fill);
    return text;
}

const std::string kFirst = fingerprint('A');
const std::string kSecond = fingerprint('B');

struct TrustStoreTest : ::testing::Test {
    // Members are initialised in the order they are declared: the path is built from the folder
    // and the store from the path, so these three must not be reordered.
    TempDir home{"tolvex-trust"};
    std::filesystem::path file = home.path() / "data" / "tolvex" / "trusted-certificates";
    TrustStore store{file};

    // Counts newlines, so the result equals the number of hosts only while each entry ends in a
    // newline and the file holds no notes.
    std::size_t entries() const
    {
        const std::string text = home.read("data/tolvex/trusted-certificates");
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    }
};

TEST_F(TrustStoreTest, AnswersTrustedUnknownOrChangedPerHostAndPort)
{
    // Nothing has been written yet, so a missing file has to read as an unknown host rather than
    // as a changed one.
    EXPECT_EQ(store.lookup("ftp.example.test", 21, kFirst), TrustAnswer::Unknown);
    ASSERT_TRUE(store.trust("ftp.example.test", 21, kFirst)) << store.error();
    ASSERT_TRUE(store.trust("127.0.0.1", 990, kSecond)) << store.error();

    // Host and port together form the key: port 990 on a host trusted for 21 is Unknown, while a
    // different fingerprint under a known key is Changed. The second row shows that letter case
    // counts in neither the host nor the fingerprint.
    struct Case {
        const char* host;
        std::uint16_t port;
        std::string fingerprint;
        TrustAnswer answer;
    } cases[] = {
        {"ftp.example.test", 21, kFirst, TrustAnswer::Trusted},
        {"FTP.Example.TEST", 21, fingerprint('a'), TrustAnswer::Trusted},
        {"ftp.example.test", 21, kSecond, TrustAnswer::Changed},
        {"ftp.example.test", 990, kFirst, TrustAnswer::Unknown},
        {"other.example.test", 21, kFirst, TrustAnswer::Unknown},
        {"127.0.0.1", 990, kSecond, TrustAnswer::Trusted},
        {"127.0.0.1", 990, kFirst, TrustAnswer::Changed},
    };
    for (const Case& c : cases)
        EXPECT_EQ(store.lookup(c.host, c.port, c.fingerprint), c.answer) << c.host << ":" << c.port;
    // Another program reading the same file sees the same.
    EXPECT_EQ(TrustStore(file).lookup("ftp.example.test", 21, kFirst), TrustAnswer::Trusted);
}

TEST_F(TrustStoreTest, TrustingAgainReplacesTheHostsFingerprint)
{
    ASSERT_TRUE(store.trust("ftp.example.test", 21, kFirst));
    ASSERT_TRUE(store.trust("ftp.example.test", 21, kSecond));
    EXPECT_EQ(store.lookup("ftp.example.test", 21, kSecond), TrustAnswer::Trusted);
    EXPECT_EQ(store.lookup("ftp.example.test", 21, kFirst), TrustAnswer::Changed);
    // The second call must replace the line, not append one; a leftover first line would make the
    // count 2.
    EXPECT_EQ(entries(), 1u);
}

TEST_F(TrustStoreTest, ThePrivateFileIsWrittenWholeAndKeepsWhatOthersWrote)
{
    ASSERT_TRUE(store.trust("a.example.test", 21, kFirst));
    struct stat status {};
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    // The mask drops the file type bits from st_mode, leaving the permissions: owner only for the
    // file, and 0700 for the folder that trust() had to create.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(file.parent_path().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);

    // The other front end added a host meanwhile, and someone a note by hand.
    home.write("data/tolvex/trusted-certificates",
               home.read("data/tolvex/trusted-certificates") + "# kept by hand\nb.example.test 2121 " + kSecond + "\n");
    // This store has already written once, so it must take in the file as it is now; writing back
    // only what it knew from its first call would lose b.example.test and the note.
    ASSERT_TRUE(store.trust("c.example.test", 21, kFirst));
    EXPECT_EQ(store.lookup("a.example.test", 21, kFirst), TrustAnswer::Trusted);
    EXPECT_EQ(store.lookup("b.example.test", 2121, kSecond), TrustAnswer::Trusted);
    EXPECT_NE(home.read("data/tolvex/trusted-certificates").find("# kept by hand\n"), std::string::npos);
    // A file beginning with a dot would be a temporary one that was not renamed or removed after
    // the write.
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << "left behind: " << entry.path();
}

TEST_F(TrustStoreTest, RefusesAHostOrFingerprintThatWouldBreakTheFile)
{
    // An entry is one line of host, port and fingerprint separated by spaces, so a space or
    // newline inside a field would be read back as further fields or entries. The other rows cover
    // an empty host, too few pairs and a wrong prefix; substr(7) cuts off "SHA256:" and keeps the
    // pairs.
    const struct {
        const char* host;
        std::string fingerprint;
    } cases[] = {
        {"evil.example.test 21 " "SHA256:00\nftp.example.test", kFirst},
        {"two words", kFirst},
        {"", kFirst},
        {"ftp.example.test", "SHA256:AB:CD"},
        {"ftp.example.test", "MD5:" + kFirst.substr(7)},
        {"ftp.example.test", kFirst + "\nx 1 " + kSecond},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(store.trust(c.host, 21, c.fingerprint)) << c.host << " " << c.fingerprint;
        EXPECT_FALSE(store.error().empty());
    }
    // No row may reach the disk, so the file is not even created.
    EXPECT_FALSE(std::filesystem::exists(file));
}

// One odd thing to find at the store's path. The name becomes the test's suffix, so it must be
// unique and made of characters that GoogleTest accepts; make is a plain function pointer, so its
// lambdas cannot capture.
struct Unusual {
    const char* name;
    void (*make)(const TempDir& home, const std::filesystem::path& file);
};

class TrustStoreUnusualFile : public TrustStoreTest, public ::testing::WithParamInterface<Unusual> {};

// Neither followed, nor waited on, nor replaced: what it is stays as it was.
TEST_P(TrustStoreUnusualFile, IsNeitherTrustedNorReplaced)
{
    GetParam().make(home, file);
    // symlink_status looks at the link itself; status would report the type of its target and miss
    // a link replaced by a regular file.
    const auto before = std::filesystem::symlink_status(file).type();
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so the
    // time for both calls is bounded.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(store.lookup("ftp.example.test", 21, kFirst), TrustAnswer::Unknown);
    EXPECT_FALSE(store.error().empty());
    EXPECT_FALSE(store.trust("ftp.example.test", 21, kFirst));
    EXPECT_NE(store.error().find(file.string()), std::string::npos) << store.error();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(std::filesystem::symlink_status(file).type(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrustStoreUnusualFile,
    ::testing::Values(
        Unusual{"symbolic_link",
                [](const TempDir& home, const std::filesystem::path& file) {
                    // The target holds a matching entry, so a store that followed the link would
                    // answer Trusted instead of Unknown.
                    const std::filesystem::path elsewhere =
                        home.write("elsewhere", "ftp.example.test 21 " + kFirst + "\n");
                    std::filesystem::create_directories(file.parent_path());
                    std::filesystem::create_symlink(elsewhere, file);
                }},
        Unusual{"fifo",
                [](const TempDir&, const std::filesystem::path& file) {
                    std::filesystem::create_directories(file.parent_path());
                    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
                }},
        Unusual{"too_large",
                [](const TempDir& home, const std::filesystem::path&) {
                    // A valid entry comes first and 5 MiB of filler after it, so reading just the
                    // beginning of the file would wrongly yield Trusted.
                    home.write("data/tolvex/trusted-certificates",
                               "ftp.example.test 21 " + kFirst + "\n" + std::string(5 * 1024 * 1024, '#'));
                }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TrustStoreDefault, LivesInTheUsersDataFolder)
{
    TempDir data{"tolvex-xdg"};
    // The variable is set before the store is constructed, so the default path comes from the
    // temporary folder and the test leaves the user's own file alone.
    const ScopedEnvironment xdg("XDG_DATA_HOME", data.path().string());
    TrustStore store;
    EXPECT_EQ(store.file(), data.path() / "tolvex" / "trusted-certificates");
    ASSERT_TRUE(store.trust("ftp.example.test", 21, kFirst)) << store.error();
    EXPECT_TRUE(data.exists("tolvex/trusted-certificates"));
}

}  // namespace
