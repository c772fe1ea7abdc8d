/*
 * Seals texts with AES-256-GCM and opens them again. protect() takes its key from loadKey(), or
 * from createKey() when there is no key file, and packs nonce, cipher text and tag into one base64
 * text; unprotect() takes that text apart and lets the tag decide whether it opens. The key is
 * read from disk on each call and not kept in the object. What stays between calls is the key
 * file's path and the list of permissions tightened on the way.
 */
#include "platform/ProtectedValue.h"

#include "platform/Exceptions.h"
#include "platform/UserFiles.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr std::string_view prefix = "enc:v1:";
constexpr int keySize = 32;
// The length GCM assumes by default, so the cipher set-up below passes none; another size here
// would need EVP_CTRL_GCM_SET_IVLEN as well.
constexpr int nonceSize = 12;
constexpr int tagSize = 16;

// Wiped when it goes, so a key or a password does not linger in freed memory.
struct Secret {
    std::string bytes;
    // A plain memset just before the memory is freed may be optimised away; OPENSSL_cleanse is
    // not.
    ~Secret() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

using Context = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

const unsigned char* bytesOf(std::string_view text)
{
    return reinterpret_cast<const unsigned char*>(text.data());
}

unsigned char* bytesOf(std::string& text)
{
    return reinterpret_cast<unsigned char*>(text.data());
}

std::string randomBytes(int count)
{
    std::string bytes(static_cast<std::size_t>(count), '\0');
    if (RAND_bytes(bytesOf(bytes), count) != 1)
        throw Exception("No random bytes for a protected value");
    return bytes;
}

std::string base64(std::string_view bytes)
{
    // EVP_EncodeBlock ends its text with a NUL, hence the one byte extra. 28 bytes need 4 * (30 /
    // 3) + 1 = 41; it returns 40 and the resize drops the NUL.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(bytesOf(text), bytesOf(bytes), static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(n));
    return text;
}

std::optional<std::string> unbase64(std::string_view text)
{
    if (text.empty() || text.size() % 4 != 0)
        return std::nullopt;
    std::string bytes(text.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(bytesOf(bytes), bytesOf(text), static_cast<int>(text.size()));
    if (n < 0)
        return std::nullopt;
    // The decoder counts the padding as bytes.
    const std::size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
    // 28 bytes make 40 characters ending in "==": the decoder returns 30, and less 2 for the
    // padding that is 28 again.
    bytes.resize(static_cast<std::size_t>(n) - padding);
    return bytes;
}

}  // namespace

ProtectedValues::ProtectedValues(std::filesystem::path keyFile) : keyFile_(std::move(keyFile)) {}

std::filesystem::path ProtectedValues::defaultKeyFile()
{
    return dataFolder() / "key";
}

bool ProtectedValues::isProtected(std::string_view stored)
{
    return stored.starts_with(prefix);
}

// Works on the open descriptor, so the file changed is the one whose owner was checked, even if
// the path has come to name another. Any group or other bit triggers it: 0644 & 077 is 044, so the
// file becomes 0600, while 0400 is left alone. A refused change is not recorded and does not stop
// the caller.
void ProtectedValues::makePrivate(const std::filesystem::path& path, int fd, mode_t mode, mode_t wanted)
{
    if ((mode & 077) == 0)
        return;
    if (::fchmod(fd, wanted) == 0)
        tightened_.push_back({path, mode & 07777, wanted});
}

std::optional<std::string> ProtectedValues::loadKey(std::string& problem)
{
    problem.clear();
    const std::string whatToDo = ": restore it from a backup, or move it away so that the next save makes a new key "
                                 "(the passwords it protects must then be typed anew)";
    struct stat status {};
    int fd = -1;
    try {
        fd = openRegularFile(keyFile_, false, status);
    } catch (const EFOpenError&) {
        problem = "the key file is not a regular file" + whatToDo;
        return std::nullopt;
    }
    // problem stays empty here, which protect() takes as leave to create a key. Should something
    // exist at the path after all, the link() in createKey() refuses to replace it.
    if (fd < 0)
        return std::nullopt;
    if (status.st_uid != ::geteuid()) {
        ::close(fd);
        problem = "the key file belongs to another user" + whatToDo;
        return std::nullopt;
    }
    // Another user who could read the key could open every stored password.
    makePrivate(keyFile_, fd, status.st_mode, 0600);
    const std::filesystem::path folder = keyFile_.parent_path().empty() ? "." : keyFile_.parent_path();
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat folderStatus {};
    // The folder is tightened only if it is the user's own; failing to open or inspect it does not
    // keep the key from being used.
    if (folderFd >= 0 && ::fstat(folderFd, &folderStatus) == 0 && folderStatus.st_uid == ::geteuid())
        makePrivate(folder, folderFd, folderStatus.st_mode, 0700);
    if (folderFd >= 0)
        ::close(folderFd);

    // Asking for one byte more than a key shows up a file that is too long: 33 bytes or more give
    // n = 33 and are refused, where a read of 32 would pass.
    Secret key{std::string(keySize + 1, '\0')};
    const ssize_t n = ::read(fd, key.bytes.data(), key.bytes.size());
    ::close(fd);
    if (n != keySize) {
        problem = "the key file is damaged (it holds " + std::to_string(std::max<ssize_t>(n, 0)) + (n > keySize ? " or more" : "")
                  + " bytes, a key is " + std::to_string(keySize) + ")" + whatToDo;
        return std::nullopt;
    }
    return key.bytes.substr(0, keySize);
}

std::string ProtectedValues::createKey()
{
    const std::filesystem::path folder = keyFile_.parent_path().empty() ? "." : keyFile_.parent_path();
    if (!makePrivateFolder(folder))
        throw EWriteError(keyFile_.string(), "its folder cannot be made");
    // Written aside and linked into place, so that no reader ever sees half a key and two
    // programs starting together agree on one.
    const Secret key{randomBytes(keySize)};
    const std::optional<std::filesystem::path> temp = writeAside(folder, "key", key.bytes, 0600, true);
    if (!temp)
        throw EWriteError(keyFile_.string(), std::strerror(errno));
    // link() fails if the name is taken, where rename() would replace the key there and make every
    // value sealed under it unreadable.
    const bool linked = ::link(temp->c_str(), keyFile_.c_str()) == 0;
    // Saved at once, because unlink() may overwrite errno.
    const int linkError = errno;
    ::unlink(temp->c_str());
    if (linked)
        return key.bytes;
    // Another program's key got there first. Its key is used and the new one dropped, since a
    // value sealed under the dropped key could never be opened.
    if (linkError == EEXIST) {
        std::string problem;
        if (std::optional<std::string> theirs = loadKey(problem))
            return *theirs;
        if (!problem.empty())
            throw EWriteError(keyFile_.string(), problem);
    }
    throw EWriteError(keyFile_.string(), std::strerror(linkError));
}

std::string ProtectedValues::protect(std::string_view plain)
{
    std::string problem;
    std::optional<std::string> loaded = loadKey(problem);
    // A key file that exists but cannot be used stops the save; only its absence leads to a new
    // key.
    if (!loaded && !problem.empty())
        throw EWriteError(keyFile_.string(), problem);
    const Secret key{loaded ? *loaded : createKey()};
    if (loaded)
        OPENSSL_cleanse(loaded->data(), loaded->size());

    // GCM loses its protection when a nonce repeats under one key, so each call draws a new one.
    // The same text therefore gives a different stored value each time.
    const std::string nonce = randomBytes(nonceSize);
    Context ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    std::string sealed = nonce;
    // Five bytes of text take 12 + 5 + 16 = 33 bytes, which is 44 characters of base64 and 51 with
    // the prefix.
    sealed.resize(nonce.size() + plain.size() + tagSize);
    unsigned char* out = bytesOf(sealed) + nonceSize;
    int n = 0;
    int last = 0;
    // The tag exists only once EVP_EncryptFinal_ex has run, so it is fetched last and lands right
    // behind the cipher text.
    const bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytesOf(key.bytes), bytesOf(nonce)) == 1
                    && EVP_EncryptUpdate(ctx.get(), out, &n, bytesOf(plain), static_cast<int>(plain.size())) == 1
                    && EVP_EncryptFinal_ex(ctx.get(), out + n, &last) == 1
                    && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, tagSize, out + n + last) == 1;
    if (!ok)
        throw Exception("A value could not be protected");
    return std::string(prefix).append(base64(sealed));
}

std::optional<std::string> ProtectedValues::unprotect(std::string_view stored)
{
    if (!isProtected(stored))
        return std::string(stored);
    const std::optional<std::string> sealed = unbase64(stored.substr(prefix.size()));
    // Anything under 28 bytes cannot hold nonce and tag, and the subtraction for the cipher text's
    // length below would wrap. Exactly 28 is an empty text.
    if (!sealed || sealed->size() < static_cast<std::size_t>(nonceSize + tagSize))
        return std::nullopt;
    std::string problem;
    std::optional<std::string> loaded = loadKey(problem);
    if (!loaded)
        return std::nullopt;
    const Secret key{*loaded};
    OPENSSL_cleanse(loaded->data(), loaded->size());

    const std::string_view all = *sealed;
    const std::string_view nonce = all.substr(0, nonceSize);
    const std::string_view cipher = all.substr(nonceSize, all.size() - nonceSize - tagSize);
    std::string tag(all.substr(all.size() - tagSize));
    Secret plain{std::string(cipher.size(), '\0')};
    Context ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int n = 0;
    int last = 0;
    // EVP_DecryptUpdate writes clear text before anything is verified. EVP_DecryptFinal_ex
    // compares the tag, which must be set by then, so plain may be handed out only after it
    // succeeds.
    const bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytesOf(key.bytes), bytesOf(nonce)) == 1
                    && EVP_DecryptUpdate(ctx.get(), bytesOf(plain.bytes), &n, bytesOf(cipher), static_cast<int>(cipher.size())) == 1
                    && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, tagSize, tag.data()) == 1
                    && EVP_DecryptFinal_ex(ctx.get(), bytesOf(plain.bytes) + n, &last) == 1;
    if (!ok)
        return std::nullopt;
    return plain.bytes;
}

}  // namespace platform
