#include "platform/ProtectedValue.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <sys/stat.h>

using platform::ProtectedValues;
using tolvex::test::errorOf;
using tolvex::test::TempDir;

namespace {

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
        EXPECT_EQ(decoded(stored).size(), 12 + plain.size() + 16);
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
    EXPECT_EQ(values.unprotect("enc:v1:AAAA"), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(key));

    values.protect("x");
    struct stat st {};
    ASSERT_EQ(::stat(key.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    ASSERT_EQ(::stat(key.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    const std::string first = dir.read("share/tolvex/key");
    values.protect("y");
    EXPECT_EQ(dir.read("share/tolvex/key"), first);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(key.parent_path()), {}), 1);
}

TEST(ProtectedValues, ADamagedKeyFileIsNeverReplaced)
{
    TempDir dir;
    const auto key = dir.write("key", "short");
    ProtectedValues values(key);
    EXPECT_EQ(errorOf([&] { values.protect("x"); }), std::string("Unable to write to ").append(key.string()));
    EXPECT_EQ(dir.read("key"), "short");
}

TEST(ProtectedValues, APlainValueIsAcceptedAsItIs)
{
    TempDir dir;
    ProtectedValues values(dir.path() / "key");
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
    flipped[14] = static_cast<char>(flipped[14] ^ 1);
    std::string badTag = sealed;
    badTag.back() = static_cast<char>(badTag.back() ^ 0x80);
    const std::string otherKey = ProtectedValues(dir.path() / "other").protect("secret");
    const std::string cases[] = {
        encoded(flipped), encoded(badTag), encoded(sealed.substr(0, 27)), "enc:v1:", "enc:v1:not base64!", good.substr(0, good.size() - 4),
        otherKey,
    };
    for (const std::string& stored : cases)
        EXPECT_EQ(values.unprotect(stored), std::nullopt) << stored;
    EXPECT_EQ(ProtectedValues(dir.path() / "missing").unprotect(good), std::nullopt);
}
