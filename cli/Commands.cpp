/*
 * Runs the console's commands from one table, kCommands, whose rows hold the argument limits,
 * help, handler and word kinds of each command. A command has to pass checkCommand first, which
 * throws UsageError on a wrong count, and then runCommand, which recodes remote names and calls
 * the handler. Handlers index their arguments without checking the count, so they rely on that
 * order. They share one CommandContext, which carries the session, the defaults, the folders for
 * "cd -" and the quit flag. The help text, nextWordKind and keepsRemoteListing read the same
 * table, so a new command needs a handler and a row.
 */
#include "cli/Commands.h"

#include "cli/Address.h"
#include "cli/Bookmarks.h"
#include "cli/Errors.h"
#include "cli/ExitCode.h"
#include "cli/FolderCopy.h"
#include "cli/ListCommands.h"
#include "cli/LocalCommands.h"
#include "cli/Mirror.h"
#include "cli/OneLine.h"
#include "cli/ParallelCopy.h"
#include "cli/Password.h"
#include "cli/Places.h"
#include "cli/PwdReply.h"
#include "cli/RemoteListing.h"
#include "cli/RemoteTree.h"
#include "cli/Transfers.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string_view>

namespace tolvex::cli {

namespace {

using Args = std::vector<std::string>;
using Handler = void (*)(CommandContext&, const Args&);

// Rows fill these fields by position, so their order matters. words must not be empty, because its
// last index is taken as size() - 1.
struct CommandSpec {
    std::string_view name;
    std::size_t minArgs;
    std::size_t maxArgs;
    std::string_view synopsis;
    std::string_view help;
    Handler run;
    // What each argument names: R remote, L local, C a command, - nothing; the last letter
    // stands for every argument after it.
    std::string_view words;
    bool keepsListing;  // the remote folder stays as it was
};

struct Alias {
    std::string_view name;
    std::string_view command;
};

constexpr std::size_t kMany = SIZE_MAX;
constexpr int kAscii = 1;
constexpr int kBinary = 2;

std::optional<std::string> optionalArg(const Args& args, std::size_t index)
{
    return index < args.size() ? std::optional<std::string>(args[index]) : std::nullopt;
}

// Connects as the address (or the bookmark of that name) says; returns its path, if any.
std::optional<std::string> openAddress(CommandContext& c, const std::string& text, const std::optional<std::string>& port)
{
    // With a separate port the text is taken as a host and no bookmark is looked up, so "open work
    // 2121" goes to a host called work.
    const std::optional<std::string> bookmarked = port ? std::nullopt : bookmarkAddress(text);
    const Address address = parseHostAddress(bookmarked.value_or(text), "open");
    const bool implicitTls = address.scheme == FtpScheme::Ftps;
    // Implicit TLS moves the port only while the default is 21: an ftps address without a port
    // then gets 990, but with a default of 2121 it gets 2121. A port in the address wins over
    // this, and a separate port argument over both.
    const std::uint16_t fallback = implicitTls && c.defaultPort == 21 ? 990 : c.defaultPort;
    const std::uint16_t chosen = port ? parsePort(*port, "open") : address.port.value_or(fallback);
    c.session.setSchemeTls(implicitTls                          ? std::optional(TlsChoice::Implicit)
                           : address.scheme == FtpScheme::Ftpes ? std::optional(TlsChoice::Require)
                                                                : std::nullopt);
    // A new host starts from the login rules, not from the user of an earlier address.
    c.session.setUser(address.user ? address.user : c.nextUser ? c.nextUser : c.defaultUser);
    // Used up by one opening, even when the address named its own user.
    c.nextUser.reset();
    c.session.open({address.host, chosen});
    return address.path;
}

// A remote argument that may be an ftp:// address: connects there unless connected to it already,
// and gives the path on that server.
std::string remoteArgument(CommandContext& c, const std::string& text)
{
    if (!isFtpAddress(text))
        return text;
    const Address address = parseAddress(text, "address");
    if (!address.path)
        throw UsageError(text + " names no file");
    const std::optional<Endpoint>& server = c.session.server();
    // An address that names a user reconnects each time, since that user is not compared with the
    // session's. Without one, host and port must both match: the same host at 2121 is another
    // server when the connection is at 21.
    const bool same = c.session.connected() && server && server->host == address.host &&
                      server->port == address.port.value_or(c.defaultPort) && !address.user;
    if (!same)
        openAddress(c, text, std::nullopt);
    return *address.path;
}

void doOpen(CommandContext& c, const Args& a)
{
    if (const std::optional<std::string> path = openAddress(c, a[0], optionalArg(a, 1)))
        c.session.ftp().ChangeDir(*path);
}

void doUser(CommandContext& c, const Args& a)
{
    c.session.setUser(a[0]);
    // Without a server the name waits in nextUser for the next openAddress; with one, the session
    // is opened again to log in under it.
    if (!c.session.server())
        c.nextUser = a[0];
    else
        c.session.open(*c.session.server());
}

void doClose(CommandContext& c, const Args&) { c.session.close(); }

// What an address may not hold as it is: "%" starts an escape, and "@" or ":" in a user name
// would end it.
std::string escaped(const std::string& text, std::string_view specials)
{
    std::string out;
    for (const char c : text) {
        if (specials.find(c) == std::string_view::npos) {
            out += c;
            continue;
        }
        // Room for '%', two hex digits and the closing zero. The cast keeps a byte above 127 from
        // being widened as a negative number, which would need more digits.
        char code[4];
        std::snprintf(code, sizeof code, "%%%02X", static_cast<unsigned char>(c));
        out += code;
    }
    return out;
}

// The address of the connection and the remote folder, for "bookmark add NAME".
std::string currentAddress(CommandContext& c)
{
    TNMFTP& ftp = c.session.ftp();
    const Endpoint& server = *c.session.server();
    // The anonymous user is left out, so opening the address later takes the user from the login
    // rules. A user a@b is written a%40b, which keeps its '@' apart from the one before the host.
    const std::string user = ftp.UserID == kAnonymousUser ? "" : escaped(ftp.UserID, "%@:/") + "@";
    // In the folder only '%' is escaped, so slashes stay separators: /a%b is written /a%25b.
    return "ftp://" + user + server.host + ":" + std::to_string(server.port) + escaped(remoteFolder(c.session), "%");
}

void doBookmark(CommandContext& c, const Args& a)
{
    // Each action tests the count itself, because the table can only bound all forms together at
    // one to three arguments. "list x" or a bare "del" therefore falls through to the usage
    // message at the end.
    const std::string& action = a[0];
    if (action == "list" && a.size() == 1) {
        for (const Bookmark& bookmark : readBookmarks())
            printLine(bookmark.name + "\t" + bookmark.address);
        return;
    }
    if (action == "add" && a.size() >= 2) {
        // Checked before currentAddress, which has to ask the server for its folder; addBookmark
        // would refuse the name only after that.
        requireBookmarkName(a[1]);
        return addBookmark({a[1], a.size() == 3 ? a[2] : currentAddress(c)});
    }
    if ((action == "del" || action == "delete") && a.size() == 2)
        return deleteBookmark(a[1]);
    throw UsageError("bookmark add NAME [ADDRESS] | bookmark list | bookmark del NAME");
}

void doQuit(CommandContext& c, const Args&) { c.quit = true; }

void doLs(CommandContext& c, const Args& a) { listCommand(c.session, a, false); }
void doDir(CommandContext& c, const Args& a) { listCommand(c.session, a, true); }

void doPwd(CommandContext& c, const Args&) { printServerLine(c.session, remoteFolder(c.session)); }

// "-" is the folder before the last change; where folders are changed, the one left is kept for it.
std::string folderArgument(const std::string& arg, const std::optional<std::string>& previous, const char* command)
{
    if (arg != "-")
        return arg;
    if (!previous)
        throw CommandError(std::string("no earlier folder to go back to (") + command + " - goes to the one before the last " +
                           command + ")");
    return *previous;
}

void doCd(CommandContext& c, const Args& a)
{
    // The order matters: the target comes from the old previousRemote, the present folder is read
    // before ChangeDir, and previousRemote is replaced only after ChangeDir returns, so a refused
    // change keeps the way back. In /a with /b kept, "cd -" goes to /b and then keeps /a.
    const std::string target = folderArgument(a[0], c.previousRemote, "cd");
    std::optional<std::string> left;
    try {
        left = remoteFolder(c.session);
    } catch (const FTPException&) {
        // No PWD here: "cd -" will not know the way back.
    }
    c.session.ftp().ChangeDir(target);
    c.previousRemote = left;
}

void doLcd(CommandContext& c, const Args& a)
{
    const std::string target = folderArgument(a[0], c.previousLocal, "lcd");
    // As in doCd, the old folder is read first and kept only once the change has succeeded.
    const std::string left = currentLocalFolder();
    changeLocalFolder(target);
    c.previousLocal = left;
}

// The path after an optional flag: "mkdir -p a/b" gives a/b and true.
std::pair<std::string, bool> flagged(const Args& a, std::initializer_list<std::string_view> flags, const char* synopsis)
{
    // One argument is the path, whatever it looks like. Past this line the table's limit of one to
    // two arguments means that a[1] exists.
    if (a.size() == 1)
        return {a[0], false};
    for (const std::string_view flag : flags)
        if (a[0] == flag)
            return {a[1], true};
    throw UsageError("unknown option '" + displayText(a[0]) + "': " + synopsis);
}

void doMkdir(CommandContext& c, const Args& a)
{
    const auto [path, parents] = flagged(a, {"-p"}, "mkdir [-p] DIR");
    if (parents)
        return makeFolders(c.session, path);
    c.session.ftp().MakeDir(path);
}

void doRmdir(CommandContext& c, const Args& a) { c.session.ftp().RemoveDir(a[0]); }

void doRm(CommandContext& c, const Args& a)
{
    const auto [path, tree] = flagged(a, {"-r", "-R"}, "rm [-r] NAME");
    if (tree)
        return removeTree(c.session, path);
    c.session.ftp().Delete(path);
}

void doPassive(CommandContext& c, const Args&) { c.session.setPassive(true); }
void doActive(CommandContext& c, const Args&) { c.session.setPassive(false); }

// Sends text and shows every line of the reply on stderr; a failure reply is the command's failure.
void sendShown(CommandContext& c, const std::string& text)
{
    try {
        c.session.command(text, [](const std::string& line) { std::fprintf(stderr, "%s\n", displayText(line).c_str()); });
    } catch (const FTPException&) {
        // The callback has put the reply lines on stderr, so the failure goes on as ShownFailure
        // in place of the FTPException.
        throw ShownFailure();
    }
}

std::string joined(const Args& a, std::size_t from)
{
    std::string text;
    // Words are joined with single blanks whatever stood between them when typed, and quotes are
    // not put back: "a" and "b c" become "a b c".
    for (std::size_t i = from; i < a.size(); ++i)
        text.append(i > from ? " " : "").append(a[i]);
    return text;
}

void doSite(CommandContext& c, const Args& a) { sendShown(c, "SITE " + joined(a, 0)); }

void doChmod(CommandContext& c, const Args& a)
{
    const std::string& mode = a[0];
    // Checked before anything is sent: 644 and 0755 pass, while u+x, 64 and 9755 are refused.
    if (mode.size() < 3 || mode.size() > 4 || mode.find_first_not_of("01234567") != std::string::npos)
        throw UsageError("chmod needs an octal MODE such as 644 or 0755, not '" + displayText(mode) + "'");
    // One command goes out per name, in the order given, so an exception part way leaves the
    // earlier names changed.
    for (std::size_t i = 1; i < a.size(); ++i)
        c.session.ftp().DoCommand("SITE CHMOD " + mode + " " + a[i]);
}

// The text of a 213 reply after its code.
std::string replyValue(TNMFTP& ftp, const std::string& command)
{
    ftp.DoCommand(command);
    const std::string reply = oneLine(ftp.LastReply);
    // Five characters are the code, a blank and at least one of value, so substr(4) has something
    // to give: "213 1234" gives "1234".
    if (ftp.ReplyNumber != 213 || reply.size() < 5)
        throw CommandError("unexpected reply: " + reply);
    return reply.substr(4);
}

void doSize(CommandContext& c, const Args& a) { printLine(replyValue(c.session.ftp(), "SIZE " + a[0])); }

// MDTM gives YYYYMMDDHHMMSS[.sss] in UTC.
void doModtime(CommandContext& c, const Args& a)
{
    const std::string value = replyValue(c.session.ftp(), "MDTM " + a[0]);
    // The pieces below need fourteen leading digits. The search gives npos for digits alone and 14
    // when a fraction follows, and neither is below 14; other text is printed as it came. The
    // fraction itself is dropped.
    if (value.size() < 14 || value.find_first_not_of("0123456789") < 14)
        return printLine(value);
    printLine(value.substr(0, 4) + "-" + value.substr(4, 2) + "-" + value.substr(6, 2) + " " + value.substr(8, 2) + ":" +
              value.substr(10, 2) + ":" + value.substr(12, 2) + " UTC");
}
void doMv(CommandContext& c, const Args& a) { c.session.ftp().Rename(a[0], a[1]); }
void doAscii(CommandContext& c, const Args&) { c.session.setMode(kAscii); }
void doBinary(CommandContext& c, const Args&) { c.session.setMode(kBinary); }

void doQuote(CommandContext& c, const Args& a) { sendShown(c, joined(a, 0)); }

void doGet(CommandContext& c, const Args& a) { getFile(c.session, remoteArgument(c, a[0]), optionalArg(a, 1)); }
void doCat(CommandContext& c, const Args& a) { getFile(c.session, remoteArgument(c, a[0]), "-"); }
void doPut(CommandContext& c, const Args& a) { putFile(c.session, a[0], optionalArg(a, 1)); }
void doReget(CommandContext& c, const Args& a) { regetFile(c.session, remoteArgument(c, a[0]), optionalArg(a, 1)); }
void doReput(CommandContext& c, const Args& a) { reputFile(c.session, a[0], optionalArg(a, 1)); }
// "-j N PATTERN...": the matches over N connections at once.
std::pair<Args, int> patternsAndParallel(const CommandContext& c, const Args& a)
{
    // takeParallel works on copies, so a -j given here does not change the context's own value for
    // later commands.
    Args patterns = a;
    int parallel = c.parallel;
    takeParallel(patterns, parallel);
    // "mget -j 4" has two arguments and so passes the table's minimum of one; only here does it
    // show that no pattern is left.
    if (patterns.empty())
        throw UsageError("usage: mget|mput [-j N] PATTERN...");
    return {patterns, parallel};
}

void doMget(CommandContext& c, const Args& a)
{
    const auto [patterns, parallel] = patternsAndParallel(c, a);
    getMatching(c.session, patterns, parallel);
}

void doMput(CommandContext& c, const Args& a)
{
    const auto [patterns, parallel] = patternsAndParallel(c, a);
    putMatching(c.session, patterns, parallel);
}
// "-j N PATH": the folder's files over N connections at once.
std::pair<std::string, int> folderAndParallel(const CommandContext& c, const Args& a)
{
    Args rest = a;
    int parallel = c.parallel;
    takeParallel(rest, parallel);
    // The table allows three arguments to make room for -j N, so "getdir a b" gets this far and is
    // refused here.
    if (rest.size() != 1)
        throw UsageError("usage: getdir|putdir [-j N] PATH");
    return {rest[0], parallel};
}

void doGetdir(CommandContext& c, const Args& a)
{
    const auto [path, parallel] = folderAndParallel(c, a);
    getFolder(c.session, path, parallel);
}

void doPutdir(CommandContext& c, const Args& a)
{
    const auto [path, parallel] = folderAndParallel(c, a);
    putFolder(c.session, path, parallel);
}
void doMirror(CommandContext& c, const Args& a) { mirror(c.session, a, c.parallel); }
void doLpwd(CommandContext&, const Args&) { printLine(currentLocalFolder()); }
void doLls(CommandContext&, const Args& a) { listLocal(a); }
void doShell(CommandContext&, const Args& a) { runShell(a.empty() ? "" : a[0]); }
// Declared ahead because kCommands holds its address, while its body reads kCommands through
// lookUp and commandsHelp.
void doHelp(CommandContext&, const Args& a);

// The command list in the help follows the order of these rows and shows each synopsis up to its
// first " | ". A line break in the help text starts a new indented line in helpOf. Names have to
// be unique, since lookUp takes the first match.
constexpr CommandSpec kCommands[] = {
    {"open", 1, 2, "open [USER@]HOST[:PORT] | open HOST PORT | open ftp://[USER@]HOST[:PORT][/PATH] | open BOOKMARK",
     "connect and log in (the port defaults to --port); a PATH is changed into", doOpen, "-", false},
    {"user", 1, 1, "user NAME", "log in as NAME (again, when connected); the password is asked for", doUser, "-", false},
    {"close", 0, 0, "close", "log out and disconnect", doClose, "-", false},
    {"bookmark", 1, 3, "bookmark add NAME [ADDRESS] | bookmark list | bookmark del NAME",
     "keep ADDRESS (without it: this server and remote folder) as NAME for \"open NAME\";\n"
     "list them; delete one (in the configuration folder, mode 0600, never a password)",
     doBookmark, "-", true},
    {"quit", 0, 0, "quit", "leave (also bye, exit and Ctrl-D)", doQuit, "-", true},
    {"ls", 0, kMany, "ls [-la] [PATH...]",
     "the listing lines of the remote folder, or of each PATH, as the server sent them;\n"
     "a pattern (* ? [...]) in the last part of PATH picks names of its folder",
     doLs, "R", true},
    {"dir", 0, kMany, "dir [-la] [PATH...]", "the parsed listing, as ls: attributes, size, date, name, tab-separated", doDir, "R",
     true},
    {"pwd", 0, 0, "pwd", "print the remote folder", doPwd, "-", true},
    {"cd", 1, 1, "cd DIR", "change the remote folder (cd -: back to the one before)", doCd, "R", false},
    {"lcd", 1, 1, "lcd DIR", "change the local folder (lcd -: back to the one before)", doLcd, "L", true},
    {"lpwd", 0, 0, "lpwd", "print the local folder", doLpwd, "-", true},
    {"lls", 0, kMany, "lls [ARGS]", "list the local folder (ls ARGS)", doLls, "L", true},
    {"mkdir", 1, 2, "mkdir [-p] DIR", "make a remote folder (-p: and the missing ones above it)", doMkdir, "R", false},
    {"rmdir", 1, 1, "rmdir DIR", "remove an empty remote folder", doRmdir, "R", false},
    {"rm", 1, 2, "rm [-r] NAME",
     "delete a remote file (also delete); -r: a folder with all below it, listed\n"
     "first, refused when a listing line cannot be read",
     doRm, "R", false},
    {"mv", 2, 2, "mv OLD NEW", "rename a remote file or folder (also rename)", doMv, "R", false},
    {"chmod", 2, kMany, "chmod MODE NAME...", "set the mode of remote files (SITE CHMOD; MODE in octal)", doChmod, "-R", false},
    {"size", 1, 1, "size NAME", "the size of a remote file in bytes (SIZE)", doSize, "R", true},
    {"modtime", 1, 1, "modtime NAME", "when a remote file was last changed, in UTC (MDTM)", doModtime, "R", true},
    {"site", 1, kMany, "site TEXT...", "send SITE TEXT; every line of its reply goes to stderr", doSite, "-", false},
    {"passive", 0, 0, "passive", "the client opens the data connections from now on (EPSV, else PASV)", doPassive, "-", true},
    {"active", 0, 0, "active", "the server opens the data connections from now on (PORT)", doActive, "-", true},
    {"ascii", 0, 0, "ascii", "transfer as text from now on (TYPE A)", doAscii, "-", true},
    {"binary", 0, 0, "binary", "transfer bytes as they are, the default (also bin)", doBinary, "-", true},
    {"quote", 1, kMany, "quote TEXT...", "send TEXT as a command; every line of its reply goes to stderr", doQuote, "-", false},
    {"get", 1, 2, "get REMOTE [LOCAL]",
     "download; LOCAL defaults to the last path part of REMOTE, which must be a safe\n"
     "local name; LOCAL \"-\" is standard output; REMOTE may be an ftp:// address",
     doGet, "RL", true},
    {"cat", 1, 1, "cat REMOTE", "the remote file on standard output", doCat, "R", true},
    {"put", 1, 2, "put LOCAL [REMOTE]", "upload; REMOTE defaults to the name part of LOCAL", doPut, "LR", false},
    {"mget", 1, kMany, "mget [-j N] PATTERN...", "download every remote file whose name matches (* ? [...]); -j N: N at once", doMget, "R", true},
    {"mput", 1, kMany, "mput [-j N] PATTERN...", "upload every local file that matches; -j N: N at once", doMput, "L", false},
    {"reget", 1, 2, "reget REMOTE [LOCAL]", "resume a download from the local file's size", doReget, "RL", true},
    {"reput", 1, 2, "reput LOCAL [REMOTE]", "resume an upload from the remote file's listed size", doReput, "LR", false},
    {"getdir", 1, 3, "getdir [-j N] PATH",
     "copy the remote folder PATH (A/B: B in A) with its whole tree into\nthe local folder; -j N: N files at once",
     doGetdir, "R", true},
    {"putdir", 1, 3, "putdir [-j N] PATH",
     "copy the local folder PATH (/x/B: B in /x) into the remote folder; -j N: N files at once", doPutdir, "L",
     false},
    {"mirror", 1, 8, "mirror [-R] REMOTE [LOCAL]",
     "mirror [-R] [--delete] [--dry-run] [-j N] REMOTE [LOCAL]: make LOCAL (default: REMOTE's\n"
     "last part) what the remote folder REMOTE is, copying what is missing or differs in size or\n"
     "time; -R the other way; --delete removes what the source lacks (never after a listing line\n"
     "that could not be read); --dry-run only prints the plan",
     doMirror, "R", true},
    {"!", 0, 1, "!COMMAND", "run COMMAND in the local shell", doShell, "L", true},
    {"help", 0, 1, "help [COMMAND]", "this list, or what COMMAND does (also ?)", doHelp, "C", true},
};

constexpr Alias kAliases[] = {
    {"bye", "quit"}, {"exit", "quit"}, {"?", "help"}, {"delete", "rm"}, {"rename", "mv"}, {"bin", "binary"},
};

const CommandSpec* lookUp(std::string_view name)
{
    // A match replaces name and the search goes on, so "bye" finds the row of "quit" and shares
    // its handler, limits and help.
    for (const Alias& alias : kAliases)
        if (alias.name == name)
            name = alias.command;
    for (const CommandSpec& entry : kCommands)
        if (entry.name == name)
            return &entry;
    return nullptr;
}

// Throws where lookUp gives null. A command without words makes at(0) throw std::out_of_range, so
// callers must pass at least one.
const CommandSpec& find(const Words& command)
{
    if (const CommandSpec* entry = lookUp(command.at(0)))
        return *entry;
    throw UsageError("unknown command '" + displayText(command.at(0)) + "'");
}

std::string helpOf(const CommandSpec& entry)
{
    std::string text = "  " + std::string(entry.synopsis) + "\n";
    std::string_view help = entry.help;
    // Each pass takes one line off the front. The last line has no break after it: find gives
    // npos, substr takes the rest, and remove_prefix empties the view, which ends the loop.
    while (!help.empty()) {
        const std::size_t end = help.find('\n');
        text.append("      ").append(help.substr(0, end)).append("\n");
        help.remove_prefix(end == std::string_view::npos ? help.size() : end + 1);
    }
    return text;
}

void doHelp(CommandContext&, const Args& a)
{
    if (a.empty())
        return (void)std::fputs(commandsHelp().c_str(), stderr);
    const CommandSpec* entry = lookUp(a[0]);
    if (entry == nullptr)
        throw UsageError("no command '" + displayText(a[0]) + "'");
    std::fputs(helpOf(*entry).c_str(), stderr);
}

}  // namespace

// Works without the session, so a mistake shows before the command has had an effect.
void checkCommand(const Words& command)
{
    const CommandSpec& entry = find(command);
    const std::size_t count = command.size() - 1;
    if (count > entry.maxArgs) {
        std::string text = "wrong number of arguments: " + std::string(entry.synopsis);
        // Most often a name with blanks typed as it is.
        if (entry.maxArgs == 1) {
            // With room for one argument the words can only be meant as one name, so the message
            // offers them joined: "cd My Files" suggests 'My Files'. Where more are allowed it is
            // unclear which words belong together, so that message names only the ways of quoting.
            std::string name;
            for (std::size_t i = 1; i < command.size(); ++i)
                name.append(i > 1 ? " " : "").append(command[i]);
            text += "; a name with blanks goes in quotes: '" + displayText(name) + "'";
        } else if (entry.maxArgs > 1) {
            text += "; a name with blanks goes in quotes ('a b' or a\\ b)";
        }
        throw UsageError(text);
    }
    if (count < entry.minArgs)
        throw UsageError("wrong number of arguments: " + std::string(entry.synopsis));
    // The parsed values are dropped; the calls are here to refuse a bad address or port early.
    // openAddress parses again, by then with a bookmark's address in place of its name.
    if (entry.name == "open") {
        parseHostAddress(command[1], "open");
        if (count == 2)
            parsePort(command[2], "open");
    }
}

void runCommand(CommandContext& context, const Words& command)
{
    const CommandSpec& entry = find(command);
    // Below, an argument's letter is words[i], or the last letter once i is past the end: chmod's
    // "-R" leaves the mode as typed and recodes each name after it.
    Args args(command.begin() + 1, command.end());
    // Remote names go out in the server's set. mirror finds its remote and local folder among
    // its flags itself.
    if (entry.run != doMirror)
        for (std::size_t i = 0; i < args.size(); ++i)
            if (entry.words[std::min(i, entry.words.size() - 1)] == 'R')
                args[i] = platform::nameToSend(args[i], context.session.charset());
    entry.run(context, args);
}

// Aliases lead to the same row as "quit", so comparing pointers covers "bye" and "exit". An
// unknown word gives null, which cannot equal that row.
bool isQuit(const Words& command) { return !command.empty() && lookUp(command[0]) == lookUp("quit"); }

bool keepsRemoteListing(const Words& command)
{
    // An empty or unknown command answers false, the same as one that may change the remote
    // folder.
    const CommandSpec* entry = command.empty() ? nullptr : lookUp(command[0]);
    return entry != nullptr && entry->keepsListing;
}

WordKind nextWordKind(const Words& before)
{
    if (before.empty())
        return WordKind::Command;
    const CommandSpec* entry = lookUp(before[0]);
    if (entry == nullptr)
        return WordKind::None;
    // before includes the command word, so its size minus one is the index of the argument to
    // come. After "get" that is 0, an 'R'; after "get a" it is 1, an 'L'; further words stay at
    // the last letter.
    const std::size_t index = std::min(before.size() - 1, entry->words.size() - 1);
    switch (entry->words[index]) {
    case 'R':
        return WordKind::Remote;
    case 'L':
        return WordKind::Local;
    case 'C':
        return WordKind::Command;
    default:
        return WordKind::None;
    }
}

std::vector<std::string> commandNames()
{
    // Table order first, then the aliases; the result is not sorted.
    std::vector<std::string> names;
    for (const CommandSpec& entry : kCommands)
        names.emplace_back(entry.name);
    for (const Alias& alias : kAliases)
        names.emplace_back(alias.name);
    return names;
}

std::string commandsHelp()
{
    constexpr std::size_t kWidth = 80;
    std::vector<std::string> cells;
    std::size_t widest = 0;
    for (const CommandSpec& entry : kCommands) {
        // The first form of each: "help COMMAND" gives them all.
        cells.emplace_back(entry.synopsis.substr(0, entry.synopsis.find(" | ")));
        widest = std::max(widest, cells.back().size());
    }
    // The widest cell sets the width of all columns, with two blanks added. The 27 characters of
    // bookmark's first form give 29, and 78 / 29 makes two columns. Without max, a synopsis too
    // wide for the line would give zero columns and a division by zero in the next step.
    const std::size_t columnWidth = widest + 2;
    const std::size_t columns = std::max<std::size_t>(1, (kWidth - 2) / columnWidth);
    // Rounded up so that the last cells get a row too: 37 cells in two columns need (37 + 1) / 2 =
    // 19 rows.
    const std::size_t rows = (cells.size() + columns - 1) / columns;
    std::string text = "Commands (\"help COMMAND\" tells more; words are quoted as in a shell:\n"
                       "'a b', \"a b\" or a\\ b; \"#\" starts a comment):\n";
    for (std::size_t row = 0; row < rows; ++row) {
        std::string line = " ";
        for (std::size_t column = 0; column < columns; ++column) {
            // Cells run down the columns, not across: with 19 rows, row 0 shows cells 0 and 19. A
            // later column only gives a larger index, so the first one past the end finishes the
            // row.
            const std::size_t index = column * rows + row;
            if (index >= cells.size())
                break;
            line.append(" ").append(cells[index]);
            // Padding goes in only when another cell follows in this row, so a cell at the end
            // gets no trailing blanks. One blank of columnWidth already stands before the cell,
            // hence the - 1. No cell is longer than columnWidth - 2, so the unsigned count cannot
            // wrap.
            if ((column + 1) * rows + row < cells.size())
                line.append(columnWidth - 1 - cells[index].size(), ' ');
        }
        text.append(line).append("\n");
    }
    return text;
}

}  // namespace tolvex::cli
