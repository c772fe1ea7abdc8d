#include "app/Unit1.h"

#include "app/BatchScope.h"
#include "app/Display.h"
#include "app/Prompts.h"
#include "app/controls/TDirectoryListBox.h"
#include "app/controls/TFileListBox.h"
#include "app/controls/TListBox.h"
#include "app/controls/TListView.h"
#include "engine/ScopedValue.h"

#include <QDir>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace fs = std::filesystem;

namespace {

const std::string ReturnMarker = "/";

// A listed "." or ".." would walk the same folder or its parent again and again.
bool isDotEntry(const std::string& name) { return name == "." || name == ".."; }

std::string currentLocalPath()
{
    std::error_code error;
    return fs::current_path(error).string();
}

std::string currentLocalName() { return fs::path(currentLocalPath()).filename().string(); }

bool isLinked(const std::string& name)
{
    struct stat st {};
    return ::lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The walk keeps its place by the real folders it came through, and whatever way it ends, it
// ends where it started, saying which linked folders it passed over when it ends well.
class LocalWalk {
public:
    LocalWalk(TForm1& form, std::vector<std::string>& trail, std::vector<std::string>& passedOver, std::string home)
        : form_(form), trail_(trail), passedOver_(passedOver), home_(std::move(home))
    {
        trail_.clear();
        passedOver_.clear();
    }
    ~LocalWalk()
    {
        trail_.clear();
        if (::chdir(home_.c_str()) == 0)
            form_.DirectoryListBox1->showCurrent();
    }
    LocalWalk(const LocalWalk&) = delete;
    LocalWalk& operator=(const LocalWalk&) = delete;

    void reportPassedOver() const
    {
        if (passedOver_.empty())
            return;
        QStringList names;
        for (const std::string& path : passedOver_)
            names.append(displayText(path));
        prompts().message(TForm1::tr("Ссылки на папки пропущены: %1").arg(names.join(QStringLiteral(", "))));
    }

private:
    TForm1& form_;
    std::vector<std::string>& trail_;
    std::vector<std::string>& passedOver_;
    std::string home_;
};

}  // namespace

// A folder that cannot be entered would have the walk fill and then leave another one; one
// turned into a link since it was looked at is not followed either.
void TForm1::enterLocalFolder(const std::string& name)
{
    const std::string here = currentLocalPath();
    const int folder = ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const bool entered = folder >= 0 && ::fchdir(folder) == 0;
    const int failure = errno;
    if (folder >= 0)
        ::close(folder);
    if (!entered)
        failTransfers("Cannot open folder " + name + ": " + std::strerror(failure));
    localTrail_.push_back(here);
}

void TForm1::leaveLocalFolder()
{
    if (localTrail_.empty())
        return;
    const std::string parent = localTrail_.back();
    localTrail_.pop_back();
    if (::chdir(parent.c_str()) != 0)
        failTransfers("Cannot return to folder " + parent + ": " + std::strerror(errno));
}

// A linked local folder is never entered: what it holds lies outside the tree the user chose.
// Noted, to be named when the walk ends.
bool TForm1::passOverLinked(const std::string& name)
{
    if (!isLinked(name))
        return false;
    passedOver_.push_back((fs::path(currentLocalPath()) / name).string());
    return true;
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

void TForm1::showLocalFolder() { DirectoryListBox1->showCurrent(); }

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
        requireLocalName(localNameOf(name));
        if (!passOverLinked(localNameOf(name)))
            names.push_back(name);
    }
    return names;
}

void TForm1::DownloadDir()
{
    BatchScope batch(*this);
    const ScopedValue<bool> walking(walking_, true);
    LocalWalk walk(*this, localTrail_, passedOver_, currentLocalPath());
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
        const std::string local = localNameOf(folder);
        requireLocalName(local);
        if (passOverLinked(local)) {  // it became a link since the folder was listed
            FolderStack.pop_back();
            returning = false;
            continue;
        }
        makeLocalFolder(local);
        NMFTP1->ChangeDir(folder);
        enterLocalFolder(local);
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
    walk.reportPassedOver();
}

void TForm1::UploadDir()
{
    BatchScope batch(*this);
    const ScopedValue<bool> walking(walking_, true);
    // The drop has opened the first folder already; entering its name again would find a
    // namesake inside it. The walk ends above it.
    bool opened = true;
    const bool openedFirst = !FolderStack.empty() && currentLocalName() == FolderStack.back();
    const std::string start = currentLocalPath();
    LocalWalk walk(*this, localTrail_, passedOver_, openedFirst ? fs::path(start).parent_path().string() : start);
    if (openedFirst)
        localTrail_.push_back(fs::path(start).parent_path().string());
    bool returning = false;
    while (!FolderStack.empty()) {
        const std::string folder = FolderStack.back();
        if (folder == ReturnMarker) {
            FolderStack.pop_back();
            leaveLocalFolder();
            NMFTP1->ChangeDir("..");
            returning = true;
            continue;
        }
        if (!(opened && openedFirst) && passOverLinked(folder)) {  // it became one since it was listed
            FolderStack.pop_back();
            returning = false;
            continue;
        }
        const std::string remote = remoteNameOf(folder);
        bool listed = false;
        for (int row = 0; row < ListBox1->count() && !listed; ++row)
            listed = ListBox1->nameAt(row) == remote;
        if (!listed)
            NMFTP1->MakeDir(remote);
        NMFTP1->ChangeDir(remote);
        if (!std::exchange(opened, false) || currentLocalName() != folder)
            enterLocalFolder(folder);
        showLocalFolder();
        if (!returning) {
            std::vector<std::string> below;
            for (int row = DirectoryListBox1->currentRow() + 1; row < DirectoryListBox1->count(); ++row)
                if (!passOverLinked(DirectoryListBox1->nameAt(row)))
                    below.push_back(DirectoryListBox1->nameAt(row));
            if (!below.empty()) {
                FolderStack.push_back(ReturnMarker);
                FolderStack.insert(FolderStack.end(), below.begin(), below.end());
                continue;
            }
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
    walk.reportPassedOver();
}
