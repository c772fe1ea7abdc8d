#include "app/Unit1.h"

#include "app/controls/TDirectoryListBox.h"
#include "app/controls/TFileListBox.h"
#include "app/controls/TListBox.h"
#include "app/controls/TListView.h"

#include <QDir>

#include <filesystem>
#include <utility>

namespace fs = std::filesystem;

namespace {

const std::string ReturnMarker = "/";

// A listed "." or ".." would walk the same folder or its parent again and again.
bool isDotEntry(const std::string& name) { return name == "." || name == ".."; }

void leaveLocalFolder()
{
    std::error_code ignored;  // at the root there is nothing above; the walk's counts still match
    fs::current_path("..", ignored);
}

std::string currentLocalName()
{
    std::error_code error;
    return fs::current_path(error).filename().string();
}

}  // namespace

// A folder that cannot be entered would have the walk fill and then leave another one.
void TForm1::enterLocalFolder(const std::string& name)
{
    std::error_code error;
    fs::current_path(name, error);
    if (error)
        failTransfers("Cannot open folder " + name + ": " + error.message());
}

// A folder that is there already is fine.
void TForm1::makeLocalFolder(const std::string& name)
{
    std::error_code error;
    fs::create_directory(name, error);
    std::error_code ignored;
    if (fs::is_directory(name, ignored))
        return;
    const bool taken = fs::exists(fs::symlink_status(name, ignored));
    failTransfers("Cannot create folder " + name + ": " + (taken ? "a file of that name is in the way" : error.message()));
}

void TForm1::showLocalFolder() { DirectoryListBox1->setDirectory(QDir::currentPath()); }

void TForm1::popFolder()
{
    if (FolderStack.empty())
        throw EListError(-1);
    FolderStack.pop_back();
}

// The folders to walk into below the current remote one, each a safe local name.
std::vector<std::string> TForm1::remoteSubfolders()
{
    std::vector<std::string> names;
    for (int row = 0; row < ListBox1->count(); ++row) {
        const std::string& name = ListBox1->nameAt(row);
        if (isDotEntry(name))
            continue;
        requireLocalName(name);
        names.push_back(name);
    }
    return names;
}

void TForm1::DownloadDir()
{
    bool returning = false;
    while (!FolderStack.empty()) {
        const std::string folder = FolderStack.back();
        if (folder == ReturnMarker) {
            FolderStack.pop_back();
            NMFTP1->ChangeDir("..");
            leaveLocalFolder();
            returning = true;
            continue;
        }
        if (isDotEntry(folder)) {
            FolderStack.pop_back();
            continue;
        }
        requireLocalName(folder);
        makeLocalFolder(folder);
        NMFTP1->ChangeDir(folder);
        enterLocalFolder(folder);
        showLocalFolder();
        if (!returning) {
            const std::vector<std::string> below = remoteSubfolders();
            if (!below.empty()) {
                FolderStack.push_back(ReturnMarker);
                FolderStack.insert(FolderStack.end(), below.begin(), below.end());
                continue;
            }
        }
        returning = false;
        for (int row = 0; row < ListView1->count(); ++row)
            ListBox3->add(ListView1->nameAt(row));
        Download();
        popFolder();
        NMFTP1->ChangeDir("..");
        leaveLocalFolder();
        showLocalFolder();
    }
    showLocalFolder();
}

void TForm1::UploadDir()
{
    bool returning = false;
    // The drop has opened the first folder already; entering its name again would find a
    // namesake inside it.
    bool opened = true;
    while (!FolderStack.empty()) {
        const std::string folder = FolderStack.back();
        if (folder == ReturnMarker) {
            FolderStack.pop_back();
            leaveLocalFolder();
            NMFTP1->ChangeDir("..");
            returning = true;
            continue;
        }
        bool listed = false;
        for (int row = 0; row < ListBox1->count() && !listed; ++row)
            listed = ListBox1->nameAt(row) == folder;
        if (!listed)
            NMFTP1->MakeDir(folder);
        NMFTP1->ChangeDir(folder);
        if (!std::exchange(opened, false) || currentLocalName() != folder)
            enterLocalFolder(folder);
        showLocalFolder();
        const int firstSubfolder = DirectoryListBox1->currentRow() + 1;
        if (!returning && DirectoryListBox1->count() > firstSubfolder) {
            FolderStack.push_back(ReturnMarker);
            for (int row = firstSubfolder; row < DirectoryListBox1->count(); ++row)
                FolderStack.push_back(DirectoryListBox1->nameAt(row));
            continue;
        }
        returning = false;
        for (int row = 0; row < FileListBox1->count(); ++row)
            ListBox3->add(FileListBox1->nameAt(row));
        Upload();
        popFolder();
        leaveLocalFolder();
        showLocalFolder();
        NMFTP1->ChangeDir("..");
    }
    showLocalFolder();
}
