/*
 * Checks how short secrets are sealed into printable text with a key kept in a file, and how that
 * file is looked after. protect makes the key file when there is none, and gives text that starts
 * with enc:v1: followed by base64; unprotect reverses it, passes unmarked text through, and gives
 * nullopt for marked text it cannot open. Two helpers take the stored form apart and rebuild it,
 * so that tests can measure or damage the sealed bytes. Each test works in a temporary directory
 * with key files of its own.
 */
#include "platform/ProtectedValue.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <sys/stat.h>
#include <unistd.h>

using platform::ProtectedValues;
using tolvex::test::errorOf;
using tolvex::test::TempDir;

namespace {

// Drops the seven characters of enc:v1: and decodes the rest. EVP_DecodeBlock counts padding as
// zero bytes, so its result has to be shortened: the sealed form of "secret" is 34 bytes, or 48
// characters ending in ==, which decode to 36, less 2.
std::string decoded(const std::string& stored)
{
    const std::string text = stored.substr(7);
    std::string bytes(text.size(), '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                  reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    const std::size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
    bytes.resize(static_cast<std::size_t>(n) - padding);
    return bytes;
}

// The reverse of decoded. Base64 needs four characters for three bytes or part of them, plus the
// closing NUL that EVP_EncodeBlock writes; twice the size plus 4 covers that even for empty input,
// and the resize cuts the NUL off.
std::string encoded(const std::string& bytes)
{
    std::string text(bytes.size() * 2 + 4, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(n));
    return std::string("enc:v1:").append(text);
}

}  // namespace

TEST(ProtectedValues, RoundTripWithoutTheClearTextAndWithAFreshNonceEachTime)
{
    TempDir dir;
    ProtectedValues values(dir.path() / "data" / "key");
    const std::string plains[] = {"", "s", "secret", "пароль с пробелами", std::string(1000, 'x')};
    for (const std::string& plain : plains) {
        const std::string stored = values.protect(plain);
        ASSERT_TRUE(ProtectedValues::isProtected(stored)) << stored;
        // Shorter texts turn up in any random text by chance.
        if (plain.size() >= 4) {
            EXPECT_EQ(stored.find(plain), std::string::npos);
            EXPECT_EQ(decoded(stored).find(plain), std::string::npos);
        }
        // The nonce takes 12 bytes in front and the tag 16 behind, so even the empty text gives 28
        // sealed bytes.
        EXPECT_EQ(decoded(stored).size(), 12 + plain.size() + 16);
        // The same text sealed twice must differ, so stored values cannot be compared to find out
        // whether two secrets are equal.
        EXPECT_NE(values.protect(plain), stored);
        EXPECT_EQ(values.unprotect(stored), plain);
        // Another reader of the same key file opens it too.
        EXPECT_EQ(ProtectedValues(dir.path() / "data" / "key").unprotect(stored), plain);
    }
}

TEST(ProtectedValues, TheKeyIsMadeAtTheFirstProtectInAPrivateFileAndKept)
{
    TempDir dir;
    const auto key = dir.path() / "share" / "tolvex" / "key";
    ProtectedValues values(key);
    // Opening a value does not create a key: a new one could not open what an earlier key had
    // sealed.
    EXPECT_EQ(values.unprotect("enc:v1:AAAA"), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(key));

    values.protect("x");
    struct stat st {};
    ASSERT_EQ(::stat(key.c_str(), &st), 0);
    // The mask keeps the set-id and sticky bits too, so a stray one would fail the comparison.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    ASSERT_EQ(::stat(key.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    // A second protect has to use the same key, or values stored before it would no longer open.
    const std::string first = dir.read("share/tolvex/key");
    values.protect("y");
    EXPECT_EQ(dir.read("share/tolvex/key"), first);
    // The key is the sole entry, so no temporary file stays beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(key.parent_path()), {}), 1);
}

TEST(ProtectedValues, ADamagedKeyFileIsNeverReplaced)
{
    TempDir dir;
    const auto key = dir.write("key", "short");
    ProtectedValues values(key);
    EXPECT_EQ(errorOf([&] { values.protect("x"); }),
              "Unable to write to " + key.string() + ": the key file is damaged (it holds 5 bytes, a key is 32): restore it "
              "from a backup, or move it away so that the next save makes a new key (the passwords it protects must then "
              "be typed anew)");
    EXPECT_EQ(dir.read("key"), "short");
}

TEST(ProtectedValues, AKeyOthersCouldReadIsMadePrivateAndSaid)
{
    TempDir dir;
    const auto key = dir.path() / "data" / "key";
    // This object makes the key with private modes; the modes are then loosened by hand, and a
    // second object, whose list starts empty, has to notice.
    const std::string stored = ProtectedValues(key).protect("secret");
    ::chmod(key.c_str(), 0644);
    ::chmod(key.parent_path().c_str(), 0755);
    ProtectedValues values(key);
    EXPECT_EQ(values.unprotect(stored), "secret");
    struct stat st {};
    ASSERT_EQ(::stat(key.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(::stat(key.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    // The file is reported before its directory, each with the mode found and the mode set.
    ASSERT_EQ(values.tightened().size(), 2u);
    EXPECT_EQ(values.tightened()[0].path, key);
    EXPECT_EQ(values.tightened()[0].was, 0644u);
    EXPECT_EQ(values.tightened()[0].now, 0600u);
    EXPECT_EQ(values.tightened()[1].path, key.parent_path());
    EXPECT_EQ(values.tightened()[1].was, 0755u);
    EXPECT_EQ(values.tightened()[1].now, 0700u);
    // Once private there is nothing more to say.
    values.protect("again");
    EXPECT_EQ(values.tightened().size(), 2u);
}

TEST(ProtectedValues, AKeyThatIsNoRegularFileOfTheUsersOwnIsRefusedWithoutWaitingOnIt)
{
    TempDir dir;
    // Opening a FIFO for reading normally blocks until a writer comes, and /dev/zero never reaches
    // an end, so a careless read of either would hang the test.
    const auto fifo = dir.path() / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto zero = dir.path() / "zero";
    std::filesystem::create_symlink("/dev/zero", zero);
    std::vector<std::filesystem::path> keys{fifo, zero};
    // Only root can give a file to another user.
    if (::geteuid() == 0) {
        const auto foreign = dir.path() / "foreign" / "key";
        ProtectedValues(foreign).protect("x");
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
        keys.push_back(foreign);
    }
    // Sealed under a regular key file, so the value itself is well formed.
    const std::string stored = ProtectedValues(dir.path() / "good").protect("secret");
    for (const auto& key : keys) {
        ProtectedValues values(key);
        EXPECT_EQ(values.unprotect(stored), std::nullopt) << key;
        EXPECT_THAT(errorOf([&] { values.protect("x"); }),
                    testing::AllOf(testing::StartsWith("Unable to write to " + key.string() + ": the key file "),
                                   testing::HasSubstr("move it away so that the next save makes a new key")))
            << key;
    }
}

TEST(ProtectedValues, APlainValueIsAcceptedAsItIs)
{
    TempDir dir;
    ProtectedValues values(dir.path() / "key");
    // The last two come close to the marker but differ in version or case, so they count as plain
    // text and come back unchanged.
    const std::string plains[] = {"", "secret", "enc:v2:not ours", "ENC:V1:case matters"};
    for (const std::string& plain : plains) {
        EXPECT_FALSE(ProtectedValues::isProtected(plain));
        EXPECT_EQ(values.unprotect(plain), plain);
    }
}

TEST(ProtectedValues, AValueThatDoesNotOpenGivesNothing)
{
    TempDir dir;
    ProtectedValues values(dir.path() / "key");
    const std::string good = values.protect("secret");
    const std::string sealed = decoded(good);
    std::string flipped = sealed;
    // Index 14 lies behind the 12 bytes of the nonce, so this flips one bit in the third byte of
    // the encrypted text.
    flipped[14] = static_cast<char>(flipped[14] ^ 1);
    std::string badTag = sealed;
    badTag.back() = static_cast<char>(badTag.back() ^ 0x80);
    const std::string otherKey = ProtectedValues(dir.path() / "other").protect("secret");
    // 27 bytes is one short of nonce and tag together. Cutting four characters off the good value
    // removes a whole base64 group, so the rest still decodes, to 33 bytes instead of 34.
    const std::string cases[] = {
        encoded(flipped), encoded(badTag), encoded(sealed.substr(0, 27)), "enc:v1:", "enc:v1:not base64!", good.substr(0, good.size() - 4),
        otherKey,
    };
    for (const std::string& stored : cases)
        EXPECT_EQ(values.unprotect(stored), std::nullopt) << stored;
    // With no key file there is nothing to open the value with, which gives the same empty answer
    // and no error.
    EXPECT_EQ(ProtectedValues(dir.path() / "missing").unprotect(good), std::nullopt);
}
