/*
 * Reads command lines and offers completions for the word being typed. The editor calls back into
 * completeLine(), which picks command names, local names or remote names by the words already on
 * the line. Remote names are kept per folder once listed, so further Tabs there do not ask the
 * server until the names are forgotten or the session logs in again.
 */
#include "cli/Prompt.h"

#include "cli/Commands.h"
#include "cli/History.h"
#include "cli/Places.h"
#include "cli/RemoteListing.h"

#include <filesystem>
#include <system_error>

namespace tolvex::cli {

namespace fs = std::filesystem;

namespace {

// A name with control bytes would put them on the line, where they could drive the terminal.
bool typable(const std::string& name)
{
    // Compared as unsigned: the bytes of non-ASCII UTF-8 characters, negative where char is
    // signed, would otherwise pass for control bytes.
    for (const char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return false;
    return !name.empty();
}

}  // namespace

std::vector<std::string> localCandidates(const std::string& text)
{
    const std::size_t slash = text.rfind('/');
    const std::string folderPart = slash == std::string::npos ? "" : text.substr(0, slash + 1);
    // For "dir/" the name part is empty and hidden stays false; "dir/.c" makes it true.
    const bool hidden = text.compare(folderPart.size(), 1, ".") == 0;
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folderPart.empty() ? "." : folderPart, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if ((name.starts_with('.') && !hidden) || !typable(name))
            continue;
        std::error_code ignored;
        names.push_back(folderPart + name + (it->is_directory(ignored) ? "/" : ""));
    }
    return names;
}

// The callback keeps this, so the object must stay where it was made.
Prompt::Prompt(Session& session)
    : session_(session),
      editor_("tolvex> ", historyPath(), [this](const std::string& beforeCursor) { return completeLine(beforeCursor); })
{
}

std::optional<std::string> Prompt::readLine()
{
    std::fflush(stdout);
    return editor_.readLine();
}

std::vector<std::string> Prompt::remoteNames(const std::string& folder)
{
    // A new login may be to another server or user, so names listed in the one before are dropped.
    if (namesLogin_ != session_.logins()) {
        remoteNames_.clear();
        namesLogin_ = session_.logins();
    }
    if (const auto known = remoteNames_.find(folder); known != remoteNames_.end())
        return known->second;
    std::vector<std::string> names;
    if (!session_.connected())
        return names;
    try {
        // folder is typed, or completed from names shown in the server's set.
        inRemoteFolder(session_, platform::nameToSend(folder, session_.charset()), [&] {
            for (const RemoteEntry& entry : listRemote(session_))
                if (!entry.isSelfOrParent() && typable(entry.name))
                    names.push_back(folder + platform::localName(entry.name, session_.charset()) + (entry.isFolder() ? "/" : ""));
        });
    } catch (const std::exception&) {
        // Nothing to offer; the next Tab asks again.
        return {};
    }
    // Reached only when the listing did not throw; an empty result is kept too.
    remoteNames_[folder] = names;
    return names;
}

CompletionResult Prompt::completeLine(const std::string& beforeCursor)
{
    const OpenWord word = openWord(beforeCursor);
    if (!word.before.empty() && word.before[0] == "!")
        return {};
    switch (nextWordKind(word.before)) {
    case WordKind::Command:
        return complete(word, commandNames());
    case WordKind::Local:
        return complete(word, localCandidates(word.text));
    case WordKind::Remote: {
        const std::size_t slash = word.text.rfind('/');
        // "docs/re" lists "docs/", and "re" lists "", the current folder.
        return complete(word, remoteNames(slash == std::string::npos ? "" : word.text.substr(0, slash + 1)));
    }
    case WordKind::None:
        break;
    }
    return {};
}

}  // namespace tolvex::cli
