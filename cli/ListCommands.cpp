/*
 * Lists remote folders in one of two forms: the server's lines or tab-separated fields from the
 * engine's parsed lists. listCommand sorts options from paths, and listArgument decides whether a
 * path is a pattern, a folder or a single entry. listHere then does the listing in the folder
 * entered, with a name filter for patterns and single entries. All output ends in printLine, which
 * escapes it only for a terminal.
 */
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

bool hasPattern(const std::string& text) { return text.find_first_of("*?[") != std::string::npos; }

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
std::size_t listHere(Session& session, bool parse, const Wanted& wanted)
{
    // Without a filter, raw lines are printed as they arrive and none is stored.
    if (!wanted) {
        session.list(parse, parse ? std::function<void(const std::string&)>() : [&session](const std::string& line) {
            printServerLine(session, line);
        });
        // Raw lines are not counted here; the callers that pass no filter ignore the result.
        return parse ? printParsed(session, nullptr) : 1;
    }
    // The server's lines are matched by the names parsed out of them.
    std::vector<std::string> lines;
    // Parsing is asked for even in the raw form, because the filter needs names; the lines are
    // kept only where they will be printed.
    session.list(true, [&](const std::string& line) {
        if (!parse)
            lines.push_back(line);
    });
    if (parse)
        return printParsed(session, wanted);
    std::vector<std::string> names;
    for (const RemoteEntry& entry : listedEntries(session))
        if (wanted(entry.name))
            names.push_back(entry.name);
    std::size_t shown = 0;
    // The space before the name guards its start: "a.txt" matches a line ending in " a.txt" but
    // not one ending in "ba.txt". A bare name matches by equality.
    for (const std::string& line : lines)
        for (const std::string& name : names)
            if (line == name || line.ends_with(" " + name)) {
                printServerLine(session, line);
                ++shown;
                // One print per line, even if it ends with two wanted names, such as "b" and "a
                // b".
                break;
            }
    return shown;
}

void listArgument(Session& session, const std::string& path, bool parse)
{
    const auto [folder, last] = splitPath(path);
    if (hasPattern(last)) {
        std::size_t shown = 0;
        inRemoteFolder(session, folder, [&, &last = last] {
            // With FNM_PERIOD, "*" passes over ".profile" while ".*" finds it; "." and ".." are
            // left out even then.
            shown = listHere(session, parse, [&](const std::string& name) {
                return name != "." && name != ".." && ::fnmatch(last.c_str(), name.c_str(), FNM_PERIOD) == 0;
            });
        });
        if (shown == 0)
            throw CommandError(path + ": no remote file matches");
        return;
    }
    // The path is first tried as a folder. Only when the engine refuses is its parent listed for
    // an entry of exactly that name, and the first refusal is kept for the message if none is
    // found.
    try {
        inRemoteFolder(session, path, [&] { listHere(session, parse, nullptr); });
        return;
    } catch (const FTPException& notAFolder) {
        std::size_t shown = 0;
        inRemoteFolder(session, folder, [&, &last = last] {
            shown = listHere(session, parse, [&](const std::string& name) { return name == last; });
        });
        if (shown == 0)
            throw CommandError(path + ": no such remote file or folder (" + oneLine(notAFolder.what()) + ")");
    }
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
    // Written by length, so that a zero byte in the line does not cut it short.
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
    std::vector<std::string> paths;
    for (const std::string& arg : args) {
        // Options count only before the first path: in "docs -l" the second word is a path, as is
        // a lone "-" anywhere. "-la" passes, "-lR" is refused.
        if (arg.size() > 1 && arg[0] == '-' && paths.empty()) {
            if (arg.find_first_not_of("la", 1) != std::string::npos)
                throw UsageError("unknown option '" + displayText(arg) + "': only -l and -a, which every listing gives");
            continue;
        }
        paths.push_back(arg);
    }
    if (paths.empty())
        return (void)listHere(session, parse, nullptr);
    // An exception from one path ends the command, and the paths after it are not listed.
    for (const std::string& path : paths)
        listArgument(session, path, parse);
}

}  // namespace tolvex::cli
