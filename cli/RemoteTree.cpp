/*
 * Creates remote folders prefix by prefix, and deletes a remote folder in two passes. plan() walks
 * it and builds a tree of whole paths, then remove() deletes from that tree, children before
 * parents. The walk moves the connection's current folder, so removeTree() goes back before
 * deleting.
 */
#include "cli/RemoteTree.h"

#include "cli/Errors.h"
#include "cli/LocalNames.h"
#include "cli/OneLine.h"
#include "cli/Places.h"
#include "cli/RemoteListing.h"

#include <vector>

namespace tolvex::cli {

namespace {

struct RemoteTree {
    std::string path;  // whole
    std::vector<std::string> files;  // links among them
    std::vector<RemoteTree> folders;
};

bool isFolder(Session& session, const std::string& path)
{
    try {
        inRemoteFolder(session, path, [] {});
        return true;
    } catch (const FTPException&) {
        return false;
    }
}

RemoteTree plan(Session& session, const std::string& path)
{
    session.ftp().ChangeDir(path);
    bool whole = true;
    const std::vector<RemoteEntry> entries = listRemoteChecked(session, whole);
    if (!whole)
        throw CommandError(path + ": a line of its listing could not be read; nothing was removed");
    RemoteTree tree{path, {}, {}};
    for (const RemoteEntry& entry : entries) {
        if (entry.isSelfOrParent())
            continue;
        if (entry.isFolder())
            tree.folders.push_back({remotePath(path, entry.name), {}, {}});
        else
            tree.files.push_back(remotePath(path, entry.name));
    }
    // Children went in with a path alone; each is now replaced by its full plan. The paths are
    // whole, so folder changes deeper down do not matter.
    for (RemoteTree& folder : tree.folders)
        folder = plan(session, folder.path);
    return tree;
}

// Servers commonly refuse to remove a folder that still holds something, so its own RemoveDir
// comes last. A failure throws and leaves the rest in place.
void remove(TNMFTP& ftp, const RemoteTree& tree)
{
    for (const std::string& file : tree.files)
        ftp.Delete(file);
    for (const RemoteTree& folder : tree.folders)
        remove(ftp, folder);
    ftp.RemoveDir(tree.path);
}

}  // namespace

void makeFolders(Session& session, const std::string& path)
{
    TNMFTP& ftp = session.ftp();
    // For "a/b/c" the parts are "a", "a/b" and "a/b/c". Starting at 1 passes a leading slash, and
    // a part that ends in '/', as from "a//b", is skipped.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (!part.ends_with('/')) {
            try {
                ftp.MakeDir(part);
            } catch (const FTPException& refused) {
                // MakeDir also fails for a folder that is already there, so the refusal counts
                // only if the folder cannot be entered.
                if (!isFolder(session, part))
                    throw CommandError(part + ": " + oneLine(refused.what()));
            }
        }
        if (slash == std::string::npos)
            return;
    }
}

void removeTree(Session& session, const std::string& given)
{
    std::string path = given;
    while (path.size() > 1 && path.ends_with('/'))
        path.pop_back();
    const std::string last = lastPathPart(path);
    if (last == "." || last == ".." || last.empty())
        throw CommandError(given + ": not removed: name the folder itself");
    TNMFTP& ftp = session.ftp();
    ReturnPoint home(session);
    const std::string whole = remotePath(home.remote(), path);
    if (!isFolder(session, whole)) {
        ftp.Delete(path);
        return;
    }
    const RemoteTree tree = plan(session, whole);
    // Out of the tree before it goes.
    home.goBack();
    remove(ftp, tree);
}

}  // namespace tolvex::cli
