#include "cli/FolderCopy.h"

#include "cli/Errors.h"
#include "cli/LocalNames.h"
#include "cli/OneLine.h"
#include "cli/PwdReply.h"
#include "cli/RemoteListing.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

namespace tolvex::cli {

namespace fs = std::filesystem;

namespace {

struct Folder;

// What one folder holds, found before anything is copied.
struct Tree {
    std::vector<std::string> files;
    std::vector<Folder> folders;
};

struct Folder {
    std::string name;
    Tree below;
};

void notice(const std::string& text) { std::fprintf(stderr, "tolvex-cli: %s\n", displayText(text).c_str()); }

// A failed walk leaves both sides where it started, so that the next command finds them so.
class WalkHome {
public:
    explicit WalkHome(Session& session) : session_(session), local_(fs::current_path())
    {
        TNMFTP& ftp = session_.ftp();
        ftp.DoCommand("PWD");
        remote_ = folderOfPwdReply(ftp.LastReply);
    }
    ~WalkHome()
    {
        if (done_)
            return;
        std::error_code ignored;
        fs::current_path(local_, ignored);
        try {
            if (session_.connected())
                session_.ftp().ChangeDir(remote_);
        } catch (...) {
            // The walk's own failure is the one to report.
        }
    }
    WalkHome(const WalkHome&) = delete;
    WalkHome& operator=(const WalkHome&) = delete;

    void done() { done_ = true; }

private:
    Session& session_;
    fs::path local_;
    std::string remote_;
    bool done_ = false;
};

void enterLocal(const std::string& name)
{
    std::error_code error;
    fs::current_path(name, error);
    if (error)
        throw CommandError(name + ": " + error.message());
}

void leaveLocal()
{
    std::error_code error;
    fs::current_path("..", error);
    if (error)
        throw CommandError("..: " + error.message());
}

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
        try {
            requireSafeLocalName(entry.name);
        } catch (const CommandError& e) {
            throw CommandError(std::string("the server's name ") + e.what() + " in " + path + "; nothing was copied");
        }
        if (entry.isFolder())
            tree.folders.push_back(Folder{entry.name, Tree{}});
        else
            tree.files.push_back(entry.name);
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
    for (const std::string& file : tree.files)
        session.transfer(file, 0, [&ftp] { return ftp.BytesRecvd(); }, [&] { ftp.Download(file, file); });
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
            tree.files.push_back(name);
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
    for (const std::string& file : tree.files) {
        const RemoteEntry* entry = findEntry(there, file);
        if (entry && entry->isFolder())
            throw CommandError(file + " is a folder on the server");
        session.transfer(file, 0, [&ftp] { return ftp.BytesSent(); }, [&] { ftp.Upload(file, file); });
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

}  // namespace

void getFolder(Session& session, const std::string& name)
{
    requireSafeLocalName(name);
    WalkHome home(session);
    const Tree tree = planRemote(session, name, name);
    copyDown(session, name, tree);
    home.done();
}

void putFolder(Session& session, const std::string& name)
{
    requireSafeLocalName(name);
    std::error_code error;
    if (!fs::is_directory(name, error))
        throw CommandError(name + ": no such local folder");
    const Tree tree = planLocal(name);
    WalkHome home(session);
    const std::vector<RemoteEntry> there = listRemote(session);
    const RemoteEntry* entry = findEntry(there, name);
    if (entry && !entry->isFolder())
        throw CommandError(name + " is a file on the server");
    copyUp(session, name, tree, entry != nullptr);
    home.done();
}

}  // namespace tolvex::cli
