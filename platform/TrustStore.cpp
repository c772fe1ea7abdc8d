/*
 * Remembers fingerprints in a text file, one line for a host and port, and tells whether a given
 * one matches. lookup and trust both read the file through readStore and linesOf, and find a
 * host's lines by comparing keyOfLine with keyOf, which spell a key alike. trust checks its input
 * and makes the folder first, then holds the lock from before the read until the file is replaced.
 * The reason of a failure is left in error_, which lookup sets or clears as well.
 */
#include "platform/TrustStore.h"

#include "platform/Exceptions.h"
#include "platform/UserFiles.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <sstream>
#include <vector>

namespace platform {
namespace {

constexpr std::size_t kLimit = 4 * 1024 * 1024;
constexpr std::string_view kPrefix = "SHA256:";

// Host names compare without case; an address literal has none to lose.
std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string normalFingerprint(const std::string& fingerprint)
{
    std::string text = fingerprint;
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

bool validFingerprint(const std::string& fingerprint)
{
    // The prefix is 7 characters, and 32 bytes as two digits each with a colon between them make
    // 32 * 3 - 1 = 95, so 102 in all.
    if (!fingerprint.starts_with(kPrefix) || fingerprint.size() != kPrefix.size() + 32 * 3 - 1)
        return false;
    for (std::size_t i = kPrefix.size(); i < fingerprint.size(); ++i) {
        // Counted after the prefix, every third character is a colon: offsets 2, 5, 8 and so on up
        // to 92.
        const bool colon = (i - kPrefix.size()) % 3 == 2;
        if (colon ? fingerprint[i] != ':' : !std::isxdigit(static_cast<unsigned char>(fingerprint[i])))
            return false;
    }
    return true;
}

// A host goes into the file as one word of printable characters.
bool validHost(const std::string& host)
{
    // A space or a line break here would make keyOfLine see other words, or a second line.
    return !host.empty() && host.size() <= 255 &&
           std::all_of(host.begin(), host.end(), [](unsigned char c) { return c > ' ' && c < 0x7F; });
}

std::string keyOf(const std::string& host, std::uint16_t port)
{
    return lowered(host) + ' ' + std::to_string(port);
}

// "host port fingerprint"; the key part when the line is one, else empty.
std::string keyOfLine(const std::string& line, std::string& fingerprint)
{
    std::istringstream words(line);
    std::string host, port, extra;
    // A fourth word, or a port with anything but digits, makes this no entry. fingerprint may be
    // filled even so, and counts only when a key is returned.
    if (!(words >> host >> port >> fingerprint) || (words >> extra) || port.find_first_not_of("0123456789") != std::string::npos)
        return {};
    return lowered(host) + ' ' + port;
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The file's text; nothing and a reason in problem when it cannot be read whole.
std::optional<std::string> readStore(const std::filesystem::path& file, std::string& problem)
{
    problem.clear();
    try {
        // A missing file is an empty store, not a problem; a symbolic link is refused.
        return readRegularFile(file, kLimit, false).value_or(std::string());
    } catch (const Exception& error) {
        problem = error.what();
        return std::nullopt;
    }
}

}  // namespace

TrustStore::TrustStore() : TrustStore(dataFolder() / "trusted-certificates") {}

TrustStore::TrustStore(std::filesystem::path file) : file_(std::move(file)) {}

TrustAnswer TrustStore::lookup(const std::string& host, std::uint16_t port, const std::string& fingerprint) const
{
    const std::string text = readStore(file_, error_).value_or(std::string());
    const std::string wanted = keyOf(host, port);
    bool kept = false;
    for (const std::string& line : linesOf(text)) {
        std::string stored;
        if (keyOfLine(line, stored) != wanted)
            continue;
        if (normalFingerprint(stored) == normalFingerprint(fingerprint))
            return TrustAnswer::Trusted;
        // The search goes on, as a later line for the same key may still match.
        kept = true;
    }
    return kept ? TrustAnswer::Changed : TrustAnswer::Unknown;
}

bool TrustStore::trust(const std::string& host, std::uint16_t port, const std::string& fingerprint)
{
    if (!validHost(host) || !validFingerprint(fingerprint)) {
        error_ = "not a host name and SHA-256 fingerprint: " + host + " " + fingerprint;
        return false;
    }
    const std::filesystem::path folder = file_.parent_path().empty() ? "." : file_.parent_path();
    if (!makePrivateFolder(folder)) {
        error_ = "cannot create " + folder.string();
        return false;
    }
    // The window and the console take turns, so neither drops what the other added.
    const FileTurn turn(file_.string() + ".lock");
    // The lock file is separate because replaceFile renames a new file over the store, and a lock
    // on the old one would hold nobody back.
    if (!turn.held()) {
        error_ = "cannot lock " + file_.string();
        return false;
    }
    // What cannot be read whole is never replaced, so nothing in it is lost.
    const std::optional<std::string> text = readStore(file_, error_);
    if (!text)
        return false;
    const std::string key = keyOf(host, port);
    std::string updated;
    for (const std::string& line : linesOf(*text)) {
        std::string stored;
        // Drops every line of this key, duplicates too. A line that is no entry has an empty key,
        // which differs from this one, and is kept.
        if (keyOfLine(line, stored) != key)
            updated.append(line).append("\n");
    }
    updated.append(lowered(host) + ' ' + std::to_string(port) + ' ' + normalFingerprint(fingerprint) + '\n');
    try {
        replaceFile(file_, updated, 0600);
    } catch (const Exception& error) {
        error_ = error.what();
        return false;
    }
    error_.clear();
    return true;
}

}  // namespace platform
