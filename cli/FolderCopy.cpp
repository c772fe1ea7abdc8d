#include "cli/FolderCopy.h"

#include "cli/Errors.h"
#include "cli/LocalNames.h"
#include "cli/OneLine.h"
#include "cli/Places.h"
#include "cli/RemoteListing.h"
#include "cli/Transfers.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <filesystem>
#include <system_error>
#include <vector>

namespace tolvex::cli {

namespace fs = std::filesystem;

namespace {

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

std::int64_t Tree::fileCount() const
{
    auto count = static_cast<std::int64_t>(files.size());
    for (const Folder& folder : folders)
        count += folder.below.fileCount();
    return count;
}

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

void enterLocal(const std::string& name) { changeLocalFolder(name); }

std::int64_t listedSizeOrNone(const RemoteEntry& entry)
{
    try {
        return listedSize(entry);
    } catch (const CommandError&) {
        return 0;
    }
}

void leaveLocal() { changeLocalFolder(".."); }

// Lists name and everything below it on the server, the server's current folder restored.
Tree planRemote(Session& session, const std::string& name, const std::string& path)
{
    TNMFTP& ftp = session.ftp();
    ftp.ChangeDir(name);
    Tree tree;
    for (const RemoteEntry& entry : listRemote(session)) {
        if (entry.isSelfOrParent())
            continue;
        const std::string entryPath = path + "/" + entry.name;
        if (entry.isLink()) {
            notice("getdir: skipping the link " + entryPath);
            continue;
        }
        requireSafeListedName(entry.name, " in " + path);
        if (entry.isFolder())
            tree.folders.push_back(Folder{entry.name, Tree{}});
        else
            tree.files.push_back({entry.name, listedSizeOrNone(entry)});
    }
    for (auto& [folder, below] : tree.folders)
        below = planRemote(session, folder, path + "/" + folder);
    ftp.ChangeDir("..");
    return tree;
}

void copyDown(Session& session, const std::string& name, const Tree& tree)
{
    std::error_code error;
    if (!fs::create_directory(name, error) && !fs::is_directory(name))
        throw CommandError(name + ": cannot make the local folder" + (error ? ": " + error.message() : ""));
    TNMFTP& ftp = session.ftp();
    ftp.ChangeDir(name);
    enterLocal(name);
    for (const File& file : tree.files)
        session.transfer({file.name, file.name, 0, file.size, [&ftp] { return ftp.BytesRecvd(); }},
                         [&] { ftp.Download(file.name, file.name); });
    for (const auto& [folder, below] : tree.folders)
        copyDown(session, folder, below);
    ftp.ChangeDir("..");
    leaveLocal();
}

// Lists the local folder and everything below it, sorted so that the copy runs in a known order.
Tree planLocal(const fs::path& folder)
{
    Tree tree;
    std::vector<fs::directory_entry> entries;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        entries.push_back(*it);
    if (error)
        throw CommandError(folder.string() + ": " + error.message());
    std::sort(entries.begin(), entries.end());
    for (const fs::directory_entry& entry : entries) {
        const std::string name = entry.path().filename().string();
        if (entry.is_symlink(error)) {
            notice("putdir: skipping the link " + entry.path().string());
            continue;
        }
        requireOneLineName(name);
        if (entry.is_directory(error))
            tree.folders.push_back(Folder{name, planLocal(entry.path())});
        else if (entry.is_regular_file(error))
            tree.files.push_back({name, static_cast<std::int64_t>(entry.file_size(error))});
        else
            notice("putdir: skipping " + entry.path().string() + ", neither a file nor a folder");
    }
    return tree;
}

void copyUp(Session& session, const std::string& name, const Tree& tree, bool remoteExists)
{
    TNMFTP& ftp = session.ftp();
    if (!remoteExists)
        ftp.MakeDir(name);
    ftp.ChangeDir(name);
    enterLocal(name);
    // A folder made just now is empty; one that was there may hold some of the names already.
    const std::vector<RemoteEntry> there = remoteExists ? listRemote(session) : std::vector<RemoteEntry>{};
    for (const File& file : tree.files) {
        const RemoteEntry* entry = findEntry(there, file.name);
        if (entry && entry->isFolder())
            throw CommandError(file.name + " is a folder on the server");
        session.transfer({file.name, file.name, 0, file.size, [&ftp] { return ftp.BytesSent(); }},
                         [&] { ftp.Upload(file.name, file.name); });
    }
    for (const auto& [folder, below] : tree.folders) {
        const RemoteEntry* entry = findEntry(there, folder);
        if (entry && !entry->isFolder())
            throw CommandError(folder + " is a file on the server");
        copyUp(session, folder, below, entry != nullptr);
    }
    leaveLocal();
    ftp.ChangeDir("..");
}

// Shows the files and bytes done so far while copy runs, and a summary after it.
void asBatch(Session& session, const std::string& name, const Tree& tree, const std::function<void()>& copy)
{
    Progress& progress = session.progress();
    progress.beginBatch(name, tree.fileCount(), tree.bytes());
    bool succeeded = false;
    struct End {
        Progress& progress;
        bool& succeeded;
        ~End() { progress.endBatch(succeeded); }
    } end{progress, succeeded};
    copy();
    succeeded = true;
}

}  // namespace

void getFolder(Session& session, const std::string& path)
{
    const auto [folder, name] = splitPath(path);
    requireSafeLocalName(name);
    inRemoteFolder(session, folder, [&, &name = name] {
        ReturnPoint home(session);
        const Tree tree = planRemote(session, name, name);
        asBatch(session, name, tree, [&] { copyDown(session, name, tree); });
        home.settle();
    });
}

void putFolder(Session& session, const std::string& path)
{
    const auto [folder, name] = splitPath(path);
    requireSafeLocalName(name);
    inLocalFolder(folder, [&, &name = name] {
        std::error_code error;
        if (!fs::is_directory(name, error))
            throw CommandError(path + ": no such local folder");
        const Tree tree = planLocal(name);
        ReturnPoint home(session);
        const std::vector<RemoteEntry> there = listRemote(session);
        const RemoteEntry* entry = findEntry(there, name);
        if (entry && !entry->isFolder())
            throw CommandError(name + " is a file on the server");
        asBatch(session, name, tree, [&] { copyUp(session, name, tree, entry != nullptr); });
        home.settle();
    });
}

}  // namespace tolvex::cli
