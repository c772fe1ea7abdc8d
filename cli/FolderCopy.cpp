/*
 * Copies a folder and what is below it between the server and the local disk. Each direction first
 * builds a Tree of names and sizes, so that the totals are known and an unusable name stops the
 * copy before any file moves. The Tree is then either walked file by file on the session, inside a
 * progress batch, or flattened into job items for a ParallelRun when more than one connection is
 * asked for. Walking changes the session's remote folder, so a ReturnPoint keeps the starting
 * place and paths are built whole from it. Symbolic links found on the way are not followed.
 */
#include "cli/FolderCopy.h"

#include "cli/Errors.h"
#include "cli/LocalNames.h"
#include "cli/OneLine.h"
#include "cli/ParallelCopy.h"
#include "cli/Places.h"
#include "cli/RemoteListing.h"
#include "cli/Transfers.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>
#include <vector>

namespace tolvex::cli {

namespace fs = std::filesystem;

namespace {

// Tree and Folder contain each other. A vector may be declared on a type still incomplete, but
// Tree's methods need the whole Folder and so are defined after it.
struct Folder;

// What one folder holds, found before anything is copied.
struct File {
    std::string name;
    std::int64_t size = 0;  // 0 when the listing gives none
};

struct Tree {
    std::vector<File> files;
    std::vector<Folder> folders;

    std::int64_t fileCount() const;
    std::int64_t bytes() const;
};

struct Folder {
    std::string name;
    Tree below;
};

// Counts files at every depth; folders themselves are not counted.
std::int64_t Tree::fileCount() const
{
    auto count = static_cast<std::int64_t>(files.size());
    for (const Folder& folder : folders)
        count += folder.below.fileCount();
    return count;
}

// Files whose listing gave no size add 0, so the total can be lower than what is really copied.
std::int64_t Tree::bytes() const
{
    std::int64_t total = 0;
    for (const File& file : files)
        total += file.size;
    for (const Folder& folder : folders)
        total += folder.below.bytes();
    return total;
}

void notice(const std::string& text) { std::fprintf(stderr, "tolvex-cli: %s\n", displayText(text).c_str()); }

// A missing size only makes the progress less exact, so it does not stop the copy.
std::int64_t listedSizeOrNone(const RemoteEntry& entry)
{
    try {
        return listedSize(entry);
    } catch (const CommandError&) {
        return 0;
    }
}

// Folders are entered by their whole path from where the copy began, never left by "..": after a
// linked folder ".." would be the link target's parent.

// Lists remote and everything below it on the server.
Tree planRemote(Session& session, const std::string& remote, const std::string& shown)
{
    session.ftp().ChangeDir(remote);
    Tree tree;
    // Links are asked for so that each one can be named in a notice before it is skipped.
    for (const RemoteEntry& entry : listRemote(session, Links::Shown)) {
        if (entry.isSelfOrParent())
            continue;
        const std::string entryPath = shown + "/" + entry.name;
        if (entry.isLink()) {
            notice("getdir: skipping the link " + entryPath);
            continue;
        }
        // Checked while planning, before the name becomes part of a local path.
        requireSafeListedName(entry.name, " in " + shown);
        if (entry.isFolder())
            tree.folders.push_back(Folder{entry.name, Tree{}});
        else
            tree.files.push_back({entry.name, listedSizeOrNone(entry)});
    }
    // Fills in the empty Trees made above. Each call leaves the session in a deeper folder, which
    // is harmless only because every level has finished its own listing and the next one changes
    // to a whole path.
    for (auto& [folder, below] : tree.folders)
        below = planRemote(session, remotePath(remote, folder), shown + "/" + folder);
    return tree;
}

// Makes the local folder, or takes the one there; false for a symbolic link, which is passed over.
bool localFolderFor(const fs::path& folder)
{
    std::error_code error;
    // symlink_status looks at the link itself. Following it would let the copy write into a folder
    // outside the destination.
    const fs::file_status status = fs::symlink_status(folder, error);
    if (fs::is_symlink(status)) {
        notice("getdir: not entering the linked local folder " + folder.string());
        return false;
    }
    if (fs::is_directory(status))
        return true;
    // A plain file of that name ends up here too and stops the copy. create_directory can return
    // false without setting error, hence the test before its message is added.
    if (!fs::create_directory(folder, error))
        throw CommandError(folder.string() + ": cannot make the local folder" + (error ? ": " + error.message() : ""));
    return true;
}

void copyDown(Session& session, const std::string& remote, const fs::path& local, const Tree& tree)
{
    // Passing over a folder passes over everything below it as well.
    if (!localFolderFor(local))
        return;
    TNMFTP& ftp = session.ftp();
    ftp.ChangeDir(remote);
    // Files come before subfolders because they are fetched by bare name from the current remote
    // folder, which the recursion below changes.
    for (const File& file : tree.files) {
        // The server is asked for the name as it listed it; only the local path uses the converted
        // one.
        const std::string target = (local / platform::localName(file.name, session.charset())).string();
        // Writing through a link already at the target would change a file somewhere else.
        requireNoLink(target);
        session.transfer({file.name, target, 0, file.size, [&ftp] { return ftp.BytesRecvd(); }, true},
                         [&] { ftp.Download(file.name, target); });
    }
    for (const auto& [folder, below] : tree.folders)
        copyDown(session, remotePath(remote, folder), local / platform::localName(folder, session.charset()), below);
}

// The same walk as copyDown, with the local folders made now and the files left to the job.
void planDown(const std::string& remote, const fs::path& local, const Tree& tree, platform::Charset charset,
              std::vector<TJobItem>& items)
{
    if (!localFolderFor(local))
        return;
    for (const File& file : tree.files) {
        const std::string target = (local / platform::localName(file.name, charset)).string();
        requireNoLink(target);
        // A size of 0 may mean that the listing gave none, so it is passed as -1, not as a known
        // empty file. The last -1 says that no folder item comes first: the local folder was made
        // above.
        items.push_back({TJobItemKind::File, TJobDirection::Download, remotePath(remote, file.name), target,
                         file.size > 0 ? file.size : -1, std::nullopt, -1});
    }
    for (const auto& [folder, below] : tree.folders)
        planDown(remotePath(remote, folder), local / platform::localName(folder, charset), below, charset, items);
}

// Each remote folder is made before the files that go into it.
void planUp(const fs::path& local, const std::string& remote, const Tree& tree, platform::Charset charset,
            std::vector<TJobItem>& items, std::int64_t parent)
{
    // parent is an index into items, so their order must be kept. A top folder with two files and
    // a subfolder gives item 0 with parent -1, files 1 and 2 with parent 0, and the subfolder as
    // item 3 with parent 0; its own files get parent 3.
    items.push_back({TJobItemKind::Folder, TJobDirection::Upload, remote, local.string(), -1, std::nullopt, parent});
    const auto folder = static_cast<std::int64_t>(items.size() - 1);
    for (const File& file : tree.files)
        items.push_back({TJobItemKind::File, TJobDirection::Upload, remotePath(remote, platform::nameToSend(file.name, charset)),
                         (local / file.name).string(), file.size, std::nullopt, folder});
    for (const auto& [name, below] : tree.folders)
        planUp(local / name, remotePath(remote, platform::nameToSend(name, charset)), below, charset, items, folder);
}

// Lists the local folder and everything below it, sorted so that the copy runs in a known order.
// Every name is one the server's set can hold, or the copy is refused before it starts.
Tree planLocal(const fs::path& folder, platform::Charset charset)
{
    Tree tree;
    std::vector<fs::directory_entry> entries;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        entries.push_back(*it);
    // A failed open and a failed step both end the loop and arrive here. The copy stops rather
    // than going on with an incomplete list.
    if (error)
        throw CommandError(folder.string() + ": " + error.message());
    std::sort(entries.begin(), entries.end());
    for (const fs::directory_entry& entry : entries) {
        const std::string name = entry.path().filename().string();
        // Has to be asked first: is_directory and is_regular_file follow links and would take a
        // linked folder for a real one.
        if (entry.is_symlink(error)) {
            notice("putdir: skipping the link " + entry.path().string());
            continue;
        }
        requireOneLineName(name);
        // Called only for its refusal of a name that does not fit. The Tree keeps the local name,
        // needed to open the file, and copyUp and planUp convert it again.
        platform::nameToSend(name, charset);
        if (entry.is_directory(error))
            tree.folders.push_back(Folder{name, planLocal(entry.path(), charset)});
        else if (entry.is_regular_file(error))
            tree.files.push_back({name, static_cast<std::int64_t>(entry.file_size(error))});
        else
            notice("putdir: skipping " + entry.path().string() + ", neither a file nor a folder");
    }
    return tree;
}

// remoteExists tells whether remote is already on the server. When it is false the folder is made
// and needs no listing, and the same then holds for everything below it.
void copyUp(Session& session, const fs::path& local, const std::string& remote, const Tree& tree, bool remoteExists)
{
    TNMFTP& ftp = session.ftp();
    if (!remoteExists)
        ftp.MakeDir(remote);
    ftp.ChangeDir(remote);
    // A folder made just now is empty; one that was there may hold some of the names already.
    const std::vector<RemoteEntry> there = remoteExists ? listRemote(session) : std::vector<RemoteEntry>{};
    for (const File& file : tree.files) {
        const std::string name = platform::nameToSend(file.name, session.charset());
        const RemoteEntry* entry = findEntry(there, name);
        // A clash of kinds is found only on reaching its folder, so files sent before it stay on
        // the server.
        if (entry && entry->isFolder())
            throw CommandError(file.name + " is a folder on the server");
        const std::string source = (local / file.name).string();
        session.transfer({file.name, source, 0, file.size, [&ftp] { return ftp.BytesSent(); }},
                         [&] { ftp.Upload(source, name); });
    }
    for (const auto& [folder, below] : tree.folders) {
        const std::string name = platform::nameToSend(folder, session.charset());
        const RemoteEntry* entry = findEntry(there, name);
        if (entry && !entry->isFolder())
            throw CommandError(folder + " is a file on the server");
        // An entry that got this far is a folder, so its presence alone tells the next level
        // whether to make it.
        copyUp(session, local / folder, remotePath(remote, name), below, entry != nullptr);
    }
}

// Shows the files and bytes done so far while copy runs, and a summary after it.
void asBatch(Session& session, const std::string& name, const Tree& tree, const std::function<void()>& copy)
{
    Progress& progress = session.progress();
    progress.beginBatch(name, tree.fileCount(), tree.bytes());
    bool succeeded = false;
    // The destructor ends the batch even when copy throws, with succeeded still false. succeeded
    // is declared before end so that it is still alive then.
    struct End {
        Progress& progress;
        bool& succeeded;
        ~End() { progress.endBatch(succeeded); }
    } end{progress, succeeded};
    copy();
    succeeded = true;
}

}  // namespace

void getFolder(Session& session, const std::string& path, int parallel)
{
    const auto [folder, name] = splitPath(path);
    requireSafeLocalName(name);
    // name is captured explicitly because not every compiler lets a lambda capture a structured
    // binding through the plain &.
    inRemoteFolder(session, folder, [&, &name = name] {
        ReturnPoint home(session);
        std::optional<ParallelRun> run;
        // With parallel at 1 or less run stays empty, and that is what picks the one-by-one copy
        // below.
        if (parallel > 1)
            run.emplace(session, "getdir", parallel, home.remote());
        // A whole path, since planning changes folders and a relative one would then point
        // elsewhere.
        const std::string remote = remotePath(home.remote(), name);
        const Tree tree = planRemote(session, remote, name);
        const fs::path local = home.local() / platform::localName(name, session.charset());
        if (run) {
            std::vector<TJobItem> items;
            planDown(remote, local, tree, session.charset(), items);
            run->add(std::move(items));
            // Planning has moved the session, so it is taken back before finish and is in its
            // starting folder however finish ends.
            home.goBack();
            run->finish();
            return;
        }
        asBatch(session, name, tree, [&] { copyDown(session, remote, local, tree); });
        home.goBack();
    });
}

void putFolder(Session& session, const std::string& path, int parallel)
{
    const auto [folder, name] = splitPath(path);
    requireSafeLocalName(name);
    inLocalFolder(folder, [&, &name = name] {
        std::error_code error;
        if (!fs::is_directory(name, error))
            throw CommandError(path + ": no such local folder");
        // is_directory follows links, so a link to a folder passes the first check and needs this
        // one.
        if (fs::is_symlink(fs::symlink_status(name, error)))
            throw CommandError(path + ": a symbolic link; give the folder itself");
        std::optional<ParallelRun> run;
        if (parallel > 1)
            run.emplace(session, "putdir", parallel, remoteFolder(session));
        const std::string remoteName = platform::nameToSend(name, session.charset());
        // Planned before the remote listing, so a bad local name is refused before any folder is
        // made on the server.
        const Tree tree = planLocal(name, session.charset());
        ReturnPoint home(session);
        // Lists the folder that is to hold the copy, to learn whether the top folder exists. entry
        // points into this list, which must therefore outlive its use.
        const std::vector<RemoteEntry> there = listRemote(session);
        const RemoteEntry* entry = findEntry(there, remoteName);
        if (entry && !entry->isFolder())
            throw CommandError(name + " is a file on the server");
        if (run) {
            std::vector<TJobItem> items;
            // -1 marks the top folder as having no parent item.
            planUp(home.local() / name, remotePath(home.remote(), remoteName), tree, session.charset(), items, -1);
            run->add(std::move(items));
            home.goBack();
            run->finish();
            return;
        }
        asBatch(session, name, tree,
                [&] { copyUp(session, home.local() / name, remotePath(home.remote(), remoteName), tree, entry != nullptr); });
        home.goBack();
    });
}

}  // namespace tolvex::cli
