/*
 * Finds the login and password for one host in the user's .netrc. netrcFor checks the file's mode,
 * reads it and passes the text to findNetrcEntry, which walks the words that Tokens cuts from it
 * and fills one entry at a time through a pointer. A matching machine wins over "default" wherever
 * the two stand.
 */
#include "cli/Netrc.h"

#include "cli/Password.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace tolvex::cli {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Keeps only a view, so the text must outlive it. next() returns nullopt at the end of the text
// alone; a quoted empty word is an empty string.
class Tokens {
public:
    explicit Tokens(std::string_view text) : text_(text) {}

    std::optional<std::string> next()
    {
        while (at_ < text_.size() && isSpace(text_[at_]))
            ++at_;
        if (at_ == text_.size())
            return std::nullopt;
        std::string token;
        if (text_[at_] == '"') {
            for (++at_; at_ < text_.size() && text_[at_] != '"'; ++at_) {
                // Inside quotes a backslash makes the next character literal, so "a\"b" reads as
                // a"b.
                if (text_[at_] == '\\' && at_ + 1 < text_.size())
                    ++at_;
                token += text_[at_];
            }
            // An unclosed quote runs to the end of the file, and no further.
            if (at_ < text_.size())
                ++at_;
            return token;
        }
        while (at_ < text_.size() && !isSpace(text_[at_]))
            token += text_[at_++];
        return token;
    }

    void skipMacro()
    {
        // A macro with no blank line after it runs to the end of the text.
        const std::size_t end = text_.find("\n\n", at_);
        at_ = end == std::string_view::npos ? text_.size() : end + 2;
    }

private:
    std::string_view text_;
    std::size_t at_ = 0;
};

}  // namespace

std::optional<NetrcEntry> findNetrcEntry(std::string_view text, const std::string& host)
{
    Tokens tokens(text);
    std::optional<NetrcEntry> fallback;
    // Null until the first machine or default, and values met before that are dropped. Those of
    // other hosts go to ignored, so they cannot overwrite an entry already filled.
    NetrcEntry* current = nullptr;
    std::optional<NetrcEntry> found;
    NetrcEntry ignored;
    while (const std::optional<std::string> token = tokens.next()) {
        if (*token == "machine") {
            // The next machine or default closes the matching entry, so the first match is final.
            if (found)
                return found;
            const std::optional<std::string> name = tokens.next();
            if (name && *name == host) {
                found.emplace();
                current = &*found;
            } else {
                current = &ignored;
            }
        } else if (*token == "default") {
            if (found)
                return found;
            fallback.emplace();
            current = &*fallback;
        } else if (*token == "login" || *token == "password" || *token == "account") {
            // The value is consumed even when it is not kept; otherwise a password spelled
            // "machine" would be taken for a keyword.
            const std::optional<std::string> value = tokens.next();
            if (current == nullptr || !value)
                continue;
            if (*token == "login")
                current->login = *value;
            else if (*token == "password")
                current->password = *value;
        } else if (*token == "macdef") {
            tokens.next();
            tokens.skipMacro();
        }
    }
    return found ? found : fallback;
}

std::optional<NetrcEntry> netrcFor(const std::string& host)
{
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0')
        return std::nullopt;
    const std::string path = std::string(home) + "/.netrc";
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return std::nullopt;
    // Any permission bit for group or others rules the file out: 0640 is ignored, 0600 is read.
    if (!S_ISREG(status.st_mode) || (status.st_mode & 077) != 0) {
        std::fprintf(stderr, "tolvex-cli: warning: %s ignored: others may read or change it (chmod 600 it)\n",
                     path.c_str());
        return std::nullopt;
    }
    std::ifstream file(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::optional<NetrcEntry> entry = findNetrcEntry(text, host);
    // The text holds the passwords of the other hosts too, so it is wiped as soon as the search is
    // over.
    wipe(text);
    return entry;
}

}  // namespace tolvex::cli
