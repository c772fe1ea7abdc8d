/*
 * Compares a remote and a local folder tree, first into a plan and only then into changes.
 * parseRequest reads the words, Planner lists both sides folder by folder and fills a Plan, and
 * mirror either prints that plan or carries it out: local folders, then copies, then removals. The
 * walk moves the session's remote folder, so mirror holds a ReturnPoint and goes back before the
 * copies start. A name that fails its check, or a file facing a folder, throws during the walk,
 * before anything is copied or removed.
 */
#include "cli/Mirror.h"

#include "cli/Errors.h"
#include "cli/LocalNames.h"
#include "cli/OneLine.h"
#include "cli/ParallelCopy.h"
#include "cli/Places.h"
#include "cli/RemoteListing.h"
#include "cli/RemoteTree.h"
#include "cli/Transfers.h"
#include "engine/FileTimes.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <system_error>

namespace tolvex::cli {

namespace fs = std::filesystem;

namespace {

// A folder has size -1. Local files get their time when listed; a remote entry's stays empty, and
// differs() asks the server instead.
struct Entry {
    bool folder = false;
    std::int64_t size = -1;
    std::optional<std::time_t> time;  // asked only when needed
    std::string serverName;           // of a remote entry: the bytes the server listed
};
// By the local name: a remote entry by the name's word in the server's character set.
using Listing = std::map<std::string, Entry>;

struct Request {
    bool upload = false;
    bool remove = false;
    bool dryRun = false;
    int parallel = 1;
    std::string remote, local;
};

// The order of copies matters: the last field of an item is the index in this vector of the folder
// item it must wait for, or -1 for none.
struct Plan {
    std::vector<fs::path> localFolders;  // to make before the downloads
    std::vector<TJobItem> copies;
    std::vector<std::string> removals;   // whole paths on the target
    bool sourceWhole = true;
};

void notice(const std::string& text) { std::fprintf(stderr, "tolvex-cli: mirror: %s\n", displayText(text).c_str()); }

Request parseRequest(std::vector<std::string> args, int parallel)
{
    Request request;
    request.parallel = parallel;
    for (;;) {
        // Called on every round, so that -j N may stand before, between or after the other flags.
        takeParallel(args, request.parallel);
        if (args.empty())
            break;
        if (args[0] == "-R")
            request.upload = true;
        else if (args[0] == "--delete")
            request.remove = true;
        else if (args[0] == "--dry-run")
            request.dryRun = true;
        else
            break;
        args.erase(args.begin());
    }
    // The loop stops at the first word it does not know, so a leading "-" here means an unknown
    // flag.
    if (args.empty() || args.size() > 2 || args[0].starts_with('-'))
        throw UsageError("usage: mirror [-R] [--delete] [--dry-run] [-j N] REMOTE [LOCAL]");
    request.remote = args[0];
    // Without LOCAL, "pub/docs" is mirrored with "docs" in the current local folder.
    request.local = args.size() == 2 ? args[1] : lastPathPart(args[0]);
    return request;
}

// Missing: an empty listing, as of a folder still to be made.
Listing remoteListing(Session& session, const std::string& path, bool& whole)
{
    Listing listing;
    try {
        // The listing call below takes no path, so the session must stand in the folder first.
        session.ftp().ChangeDir(path);
    } catch (const FTPException&) {
        return listing;
    }
    for (const RemoteEntry& entry : listRemoteChecked(session, whole)) {
        if (entry.isSelfOrParent())
            continue;
        if (entry.isLink()) {
            notice("skipping the link " + remotePath(path, entry.name));
            continue;
        }
        // One unsafe name ends the whole mirror here, while there is still only a plan.
        requireSafeListedName(entry.name, " in " + path);
        listing[platform::localName(entry.name, session.charset())] = {entry.isFolder(), entry.isFolder() ? -1 : listedSize(entry),
                                                                      std::nullopt, entry.name};
    }
    return listing;
}

Listing localListing(const fs::path& folder)
{
    Listing listing;
    std::error_code error;
    if (!fs::is_directory(fs::symlink_status(folder, error)))
        return listing;
    // A failed open or step leaves error set, which ends the loop and throws below, so a folder
    // read halfway never passes for a complete one.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (it->is_symlink(error)) {
            notice("skipping the link " + it->path().string());
        } else if (it->is_directory(error)) {
            listing[name] = {true, -1, std::nullopt, {}};
        } else if (it->is_regular_file(error)) {
            requireOneLineName(name);
            listing[name] = {false, static_cast<std::int64_t>(it->file_size(error)), LocalFileTime(it->path().string()), {}};
        }
    }
    if (error)
        throw CommandError(folder.string() + ": " + error.message());
    return listing;
}

std::optional<std::time_t> remoteTime(Session& session, const std::string& path)
{
    try {
        session.ftp().DoCommand("MDTM " + path);
    } catch (const FTPException&) {
        return std::nullopt;
    }
    const std::string& reply = session.ftp().LastReply;
    // The reply starts with a three-digit code and a space, so the time begins at index 4.
    return reply.size() > 4 ? ParseFtpTime(reply.substr(4)) : std::nullopt;
}

// Collects one plan over the whole recursion. walk() moves the plan out, so a Planner serves a
// single walk, and the request must outlive it.
class Planner {
public:
    Planner(Session& session, const Request& request) : session_(session), request_(request) {}

    Plan walk(const std::string& remote, const fs::path& local)
    {
        folder(remote, local, -1);
        return std::move(plan_);
    }

private:
    // Plans one pair of folders and recurses into the folders of the source. after is the index in
    // plan_.copies of the upload item that makes this remote folder, or -1 when nothing has to be
    // waited for.
    void folder(const std::string& remote, const fs::path& local, std::int64_t after)
    {
        bool whole = true;
        Listing there = remoteListing(session_, remote, whole);
        const Listing here = localListing(local);
        // Only a remote source can hide entries behind an unreadable line. One such folder keeps
        // the flag false for the rest of the walk.
        if (!request_.upload)
            plan_.sourceWhole = plan_.sourceWhole && whole;
        const Listing& source = request_.upload ? here : there;
        const Listing& target = request_.upload ? there : here;
        for (const auto& [name, entry] : source) {
            const auto found = target.find(name);
            // An upload over an existing entry reuses the very bytes the server listed, so it
            // replaces that entry; only a new name is encoded afresh.
            const std::string serverName = !request_.upload        ? entry.serverName
                                           : found != target.end() ? found->second.serverName
                                                                   : platform::nameToSend(name, session_.charset());
            const std::string remotePathOf = remotePath(remote, serverName);
            const fs::path localPathOf = local / name;
            if (found != target.end() && found->second.folder != entry.folder)
                throw CommandError((request_.upload ? remotePathOf : localPathOf.string()) +
                                   (entry.folder ? ": a file where the source has a folder" : ": a folder where the source has a file"));
            if (entry.folder) {
                std::int64_t made = after;
                if (found == target.end()) {
                    if (request_.upload) {
                        plan_.copies.push_back({TJobItemKind::Folder, TJobDirection::Upload, remotePathOf,
                                                localPathOf.string(), -1, std::nullopt, after});
                        // With three items already in copies, the new folder gets index 3, and
                        // whatever is uploaded into it waits for item 3.
                        made = static_cast<std::int64_t>(plan_.copies.size() - 1);
                    } else {
                        // mirror() makes these folders itself before any copy starts, so download
                        // items keep -1 and wait for nothing.
                        plan_.localFolders.push_back(localPathOf);
                    }
                }
                folder(remotePathOf, localPathOf, made);
                continue;
            }
            if (found != target.end() && !differs(entry, found->second, remotePathOf))
                continue;
            // localListing() leaves links out, so a link of this name looks like a missing file
            // here. Without this check the download would write to wherever the link points.
            if (!request_.upload)
                requireNoLink(localPathOf.string());
            plan_.copies.push_back({TJobItemKind::File, request_.upload ? TJobDirection::Upload : TJobDirection::Download,
                                    remotePathOf, localPathOf.string(), entry.size, std::nullopt, after});
        }
        // The walk never enters a folder that only the target has, so such a folder is one removal
        // that covers its whole content.
        if (request_.remove)
            for (const auto& [name, entry] : target)
                if (!source.count(name))
                    plan_.removals.push_back(request_.upload ? remotePath(remote, entry.serverName) : (local / name).string());
    }

    // Compares sizes first and asks the server for a time only when they are equal and the local
    // time is known. A time missing on either side counts as no difference: two files of 10 bytes
    // are left alone when the server cannot tell the time.
    bool differs(const Entry& source, const Entry& target, const std::string& remote)
    {
        if (source.size != target.size)
            return true;
        const std::optional<std::time_t> local = request_.upload ? source.time : target.time;
        const std::optional<std::time_t> server = local ? remoteTime(session_, remote) : std::nullopt;
        return local && server && *local != *server;
    }

    Session& session_;
    const Request& request_;
    Plan plan_;
};

// Prints the steps in the order mirror() would take them, each with its path on the target side.
void show(const Request& request, const Plan& plan)
{
    for (const fs::path& folder : plan.localFolders)
        std::printf("mkdir %s\n", displayText(folder.string()).c_str());
    for (const TJobItem& item : plan.copies)
        std::printf("%s %s\n", item.Kind == TJobItemKind::Folder ? "mkdir" : request.upload ? "put" : "get",
                    displayText(request.upload ? item.Remote : item.Local).c_str());
    for (const std::string& path : plan.removals)
        std::printf("delete %s\n", displayText(path).c_str());
}

void removeOnTarget(Session& session, const Request& request, const std::string& path)
{
    if (request.upload) {
        removeTree(session, path);
        return;
    }
    std::error_code error;
    // Removes a folder with all it holds, but a link inside it only as a link. A path that is
    // already gone is no error.
    fs::remove_all(path, error);
    if (error)
        throw CommandError(path + ": " + error.message());
}

}  // namespace

void mirror(Session& session, std::vector<std::string> args, int parallel)
{
    const Request request = parseRequest(std::move(args), parallel);
    ReturnPoint home(session);
    // Joined to the starting folder now, because the walk changes the folder that a relative path
    // would be read from.
    const std::string remote = remotePath(home.remote(), platform::nameToSend(request.remote, session.charset()));
    const fs::path local = fs::absolute(request.local);
    // A dry run creates nothing; localListing() takes the missing folder as an empty one.
    if (!request.upload && !fs::exists(local) && !request.dryRun)
        fs::create_directories(local);
    Plan plan = Planner(session, request).walk(remote, local);
    home.goBack();
    // The copies still go ahead in this case; the refusal is thrown at the very end, so that the
    // command does not pass for a success.
    const bool refuseRemoval = !plan.sourceWhole && !plan.removals.empty();
    if (refuseRemoval) {
        notice("a line of a listing on the server could not be read, so it may hide a file; nothing is deleted");
        plan.removals.clear();
    }
    if (request.dryRun) {
        show(request, plan);
    } else {
        // Parents stand before their children, since the walk records a folder before it descends
        // into it.
        for (const fs::path& folder : plan.localFolders) {
            std::error_code error;
            fs::create_directories(folder, error);
            if (error)
                throw CommandError(folder.string() + ": cannot make the local folder: " + error.message());
        }
        if (!plan.copies.empty())
            runParallel(session, "mirror", std::move(plan.copies), request.parallel);
        // Removals come last: runParallel throws when an entry failed, so nothing is deleted after
        // an incomplete copy.
        for (const std::string& path : plan.removals)
            removeOnTarget(session, request, path);
    }
    if (refuseRemoval)
        throw CommandError("mirror: nothing was deleted");
}

}  // namespace tolvex::cli
