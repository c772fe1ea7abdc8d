#include "cli/Commands.h"

#include "cli/Errors.h"
#include "cli/ExitCode.h"
#include "cli/FolderCopy.h"
#include "cli/OneLine.h"
#include "cli/PwdReply.h"
#include "cli/RemoteListing.h"
#include "cli/Transfers.h"
#include "cli/Usage.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

namespace tolvex::cli {

namespace {

using Args = std::vector<std::string>;
using Handler = void (*)(CommandContext&, const Args&);

struct CommandSpec {
    std::string_view name;
    std::size_t minArgs;
    std::size_t maxArgs;
    std::string_view synopsis;
    Handler run;
};

constexpr std::size_t kMany = SIZE_MAX;

// One line of ls, dir or pwd. Raw bytes go to a pipe or file as the server sent them; on a terminal
// the control bytes are shown escaped, so a name cannot drive the terminal.
void printLine(std::string_view line)
{
    static const bool terminal = ::isatty(STDOUT_FILENO) == 1;
    const std::string shown = terminal ? displayText(line) : std::string(line);
    std::fwrite(shown.data(), 1, shown.size(), stdout);
    std::fputc('\n', stdout);
}

std::optional<std::string> optionalArg(const Args& args, std::size_t index)
{
    return index < args.size() ? std::optional<std::string>(args[index]) : std::nullopt;
}

void doOpen(CommandContext& c, const Args& a)
{
    c.session.open({a[0], a.size() > 1 ? parsePort(a[1], "open") : c.defaultPort});
}

void doClose(CommandContext& c, const Args&) { c.session.close(); }

void doQuit(CommandContext& c, const Args&) { c.quit = true; }

void doLs(CommandContext& c, const Args&)
{
    c.session.list(false, [](const std::string& line) { printLine(line); });
}

// Printed straight from the engine's lists: a copy would double the memory of a large listing.
void doDir(CommandContext& c, const Args&)
{
    c.session.list(true, nullptr);
    const TFTPDirectoryList* list = c.session.ftp().FTPDirectoryList();
    if (list == nullptr)
        return;
    std::string text;
    for (std::size_t i = 0; i < list->NameList.size(); ++i) {
        text.clear();
        text.append(list->AttributeList[i]).append("\t").append(list->SizeList[i]).append("\t");
        text.append(list->DateList[i]).append("\t").append(list->NameList[i]);
        printLine(text);
    }
}

void doPwd(CommandContext& c, const Args&)
{
    TNMFTP& ftp = c.session.ftp();
    ftp.DoCommand("PWD");
    printLine(folderOfPwdReply(ftp.LastReply));
}

void doCd(CommandContext& c, const Args& a) { c.session.ftp().ChangeDir(a[0]); }

void doLcd(CommandContext&, const Args& a)
{
    std::error_code error;
    std::filesystem::current_path(a[0], error);
    if (error)
        throw CommandError(a[0] + ": " + error.message());
}

void doMkdir(CommandContext& c, const Args& a) { c.session.ftp().MakeDir(a[0]); }
void doRmdir(CommandContext& c, const Args& a) { c.session.ftp().RemoveDir(a[0]); }
void doRm(CommandContext& c, const Args& a) { c.session.ftp().Delete(a[0]); }
void doMv(CommandContext& c, const Args& a) { c.session.ftp().Rename(a[0], a[1]); }

void doQuote(CommandContext& c, const Args& a)
{
    std::string text = a[0];
    for (std::size_t i = 1; i < a.size(); ++i)
        text += " " + a[i];
    TNMFTP& ftp = c.session.ftp();
    ftp.DoCommand(text);
    std::fprintf(stderr, "%s\n", displayText(ftp.LastReply).c_str());
}

void doGet(CommandContext& c, const Args& a) { getFile(c.session, a[0], optionalArg(a, 1)); }
void doPut(CommandContext& c, const Args& a) { putFile(c.session, a[0], optionalArg(a, 1)); }
void doReget(CommandContext& c, const Args& a) { regetFile(c.session, a[0], optionalArg(a, 1)); }
void doReput(CommandContext& c, const Args& a) { reputFile(c.session, a[0], optionalArg(a, 1)); }
void doGetdir(CommandContext& c, const Args& a) { getFolder(c.session, a[0]); }
void doPutdir(CommandContext& c, const Args& a) { putFolder(c.session, a[0]); }

void doHelp(CommandContext&, const Args&) { std::fputs(commandsText().c_str(), stderr); }

constexpr CommandSpec kCommands[] = {
    {"open", 1, 2, "open HOST [PORT]", doOpen},
    {"close", 0, 0, "close", doClose},
    {"quit", 0, 0, "quit", doQuit},
    {"ls", 0, 0, "ls", doLs},
    {"dir", 0, 0, "dir", doDir},
    {"pwd", 0, 0, "pwd", doPwd},
    {"cd", 1, 1, "cd DIR", doCd},
    {"lcd", 1, 1, "lcd DIR", doLcd},
    {"mkdir", 1, 1, "mkdir DIR", doMkdir},
    {"rmdir", 1, 1, "rmdir DIR", doRmdir},
    {"rm", 1, 1, "rm NAME", doRm},
    {"mv", 2, 2, "mv OLD NEW", doMv},
    {"quote", 1, kMany, "quote TEXT", doQuote},
    {"get", 1, 2, "get REMOTE [LOCAL]", doGet},
    {"put", 1, 2, "put LOCAL [REMOTE]", doPut},
    {"reget", 1, 2, "reget REMOTE [LOCAL]", doReget},
    {"reput", 1, 2, "reput LOCAL [REMOTE]", doReput},
    {"getdir", 1, 1, "getdir NAME", doGetdir},
    {"putdir", 1, 1, "putdir NAME", doPutdir},
    {"help", 0, 0, "help", doHelp},
};

const CommandSpec& find(const Words& command)
{
    for (const CommandSpec& entry : kCommands)
        if (entry.name == command.at(0))
            return entry;
    throw UsageError("unknown command '" + displayText(command.at(0)) + "'");
}

}  // namespace

void checkCommand(const Words& command)
{
    const CommandSpec& entry = find(command);
    const std::size_t count = command.size() - 1;
    if (count < entry.minArgs || count > entry.maxArgs)
        throw UsageError("wrong number of arguments: " + std::string(entry.synopsis));
    if (entry.name == "open" && count == 2)
        parsePort(command[2], "open");
}

void runCommand(CommandContext& context, const Words& command)
{
    const Args args(command.begin() + 1, command.end());
    find(command).run(context, args);
}

}  // namespace tolvex::cli
