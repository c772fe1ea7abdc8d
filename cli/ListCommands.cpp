#include "cli/ListCommands.h"

#include "cli/Errors.h"
#include "cli/ExitCode.h"
#include "cli/OneLine.h"
#include "cli/Places.h"
#include "cli/RemoteListing.h"

#include <fnmatch.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

namespace tolvex::cli {

namespace {

using Wanted = std::function<bool(const std::string& name)>;
using OnLine = std::function<void(const std::string&)>;

bool hasPattern(const std::string& text) { return text.find_first_of("*?[") != std::string::npos; }

// What the command asked of the server: its options ("-la"), sent with LIST.
struct Listing {
    const char* command;
    bool parse;
    std::string options;
};

// The list with the options where the server takes them; a server that refuses them lists
// without (we are in the folder, so the refusal is of the options).
void listWithOptions(Session& session, const Listing& listing, bool parse, const OnLine& onLine)
{
    if (listing.options.empty())
        return session.list(parse, "", onLine);
    try {
        session.list(parse, listing.options, onLine);
    } catch (const FTPException& e) {
        if (session.ftp().ReplyNumber < 500)
            throw;
        std::fprintf(stderr, "tolvex-cli: %s: the server does not take %s (%s); listed without them\n", listing.command,
                     displayText(listing.options).c_str(), displayText(oneLine(e.what())).c_str());
        session.list(parse, "", onLine);
    }
}

// Printed straight from the engine's lists: a copy would double the memory of a large listing.
std::size_t printParsed(Session& session, const Wanted& wanted)
{
    const TFTPDirectoryList* list = session.ftp().FTPDirectoryList();
    if (list == nullptr)
        return 0;
    std::string text;
    std::size_t shown = 0;
    for (std::size_t i = 0; i < list->NameList.size(); ++i) {
        if (wanted && !wanted(list->NameList[i]))
            continue;
        ++shown;
        text.clear();
        text.append(list->AttributeList[i]).append("\t").append(list->SizeList[i]).append("\t");
        text.append(list->DateList[i]).append("\t").append(list->NameList[i]);
        printServerLine(session, text);
    }
    return shown;
}

// The listing of the current remote folder, only the entries wanted; returns how many were shown.
std::size_t listHere(Session& session, const Listing& listing, const Wanted& wanted)
{
    if (listing.parse) {
        listWithOptions(session, listing, true, nullptr);
        return printParsed(session, wanted);
    }
    if (!wanted) {
        listWithOptions(session, listing, false, [&session](const std::string& line) { printServerLine(session, line); });
        return 1;
    }
    // The server's lines, each kept when the name read out of it is wanted: LIST's lines, as ls
    // shows them, even where the parsed listing would come from MLSD.
    std::vector<std::string> lines;
    listWithOptions(session, listing, false, [&](const std::string& line) { lines.push_back(line); });
    TFTPUnixList parser;
    std::size_t shown = 0;
    for (const std::string& line : lines) {
        const std::size_t before = parser.NameList.size();
        parser.ParseLine(line);
        if (parser.NameList.size() > before && wanted(parser.NameList.back())) {
            printServerLine(session, line);
            ++shown;
        }
    }
    return shown;
}

void listArgument(Session& session, const std::string& path, const Listing& listing)
{
    const auto [folder, last] = splitPath(path);
    if (hasPattern(last)) {
        std::size_t shown = 0;
        inRemoteFolder(session, folder, [&, &last = last] {
            shown = listHere(session, listing, [&](const std::string& name) {
                return name != "." && name != ".." && ::fnmatch(last.c_str(), name.c_str(), FNM_PERIOD) == 0;
            });
        });
        if (shown == 0)
            throw CommandError(path + ": no remote file matches");
        return;
    }
    try {
        inRemoteFolder(session, path, [&] { listHere(session, listing, nullptr); });
        return;
    } catch (const FTPException& notAFolder) {
        std::size_t shown = 0;
        inRemoteFolder(session, folder, [&, &last = last] {
            shown = listHere(session, listing, [&](const std::string& name) { return name == last; });
        });
        if (shown == 0)
            throw CommandError(path + ": no such remote file or folder (" + oneLine(notAFolder.what()) + ")");
    }
}

// "-la": a dash and letters or digits, so that nothing typed changes what LIST asks.
bool isOption(const std::string& word)
{
    return word.size() > 1 && word[0] == '-' &&
           word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", 1) == std::string::npos;
}

}  // namespace

namespace {

bool toTerminal()
{
    static const bool terminal = ::isatty(STDOUT_FILENO) == 1;
    return terminal;
}

}  // namespace

void printLine(std::string_view line)
{
    const std::string shown = toTerminal() ? displayText(line) : std::string(line);
    std::fwrite(shown.data(), 1, shown.size(), stdout);
    std::fputc('\n', stdout);
}

void printServerLine(const Session& session, std::string_view line)
{
    const bool automatic = session.charset() == platform::Charset::automatic;
    printLine(automatic && toTerminal() ? platform::decodeName(line, session.charset()) : session.shown(line));
}

void listCommand(Session& session, const std::vector<std::string>& args, bool parse)
{
    Listing listing{parse ? "dir" : "ls", parse, ""};
    std::vector<std::string> paths;
    bool options = true;
    for (const std::string& arg : args) {
        if (options && arg == "--") {
            options = false;
        } else if (options && arg.size() > 1 && arg[0] == '-') {
            if (!isOption(arg))
                throw UsageError("an option is letters or digits after '-' (-la), not '" + displayText(arg) +
                                 "'; a name that starts with '-' goes after --");
            listing.options.append(listing.options.empty() ? "" : " ").append(arg);
        } else {
            options = false;
            paths.push_back(arg);
        }
    }
    if (paths.empty())
        return (void)listHere(session, listing, nullptr);
    for (const std::string& path : paths)
        listArgument(session, path, listing);
}

}  // namespace tolvex::cli
