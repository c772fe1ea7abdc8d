#include "app/controls/TFileListBox.h"

#include "app/Display.h"
#include "app/controls/FolderWatch.h"

#include <QApplication>
#include <QStyle>

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

TFileListBox::TFileListBox(QWidget* parent) : NameList(parent), watch_(new FolderWatch(this, [this] { Update(); }))
{
    model().setIcon(QApplication::style()->standardIcon(QStyle::SP_FileIcon));
}

void TFileListBox::setDirectory(const QString& path)
{
    directory_ = path;
    Update();
}

// Names are read as the bytes they are, so a name that is no UTF-8 can still be uploaded,
// renamed or deleted, and two such names never become one. Names starting with "." are hidden
// files; a link counts as the file it leads to, a broken one not at all.
void TFileListBox::Update()
{
    watch_->watch(directory_);
    std::vector<std::string> selected;
    for (int row : selectedRows())
        selected.push_back(nameAt(row));
    std::vector<Entry> rows;
    const std::string folder = localBytes(directory_);
    if (DIR* dir = ::opendir(folder.c_str())) {
        const int fd = ::dirfd(dir);
        while (const dirent* found = ::readdir(dir)) {
            struct stat st {};
            if (found->d_name[0] == '.' || ::fstatat(fd, found->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode))
                continue;
            Entry entry;
            entry.name = found->d_name;
            entry.shown = displayText(entry.name);
            rows.push_back(std::move(entry));
        }
        ::closedir(dir);
    }
    std::sort(rows.begin(), rows.end(), [](const Entry& a, const Entry& b) {
        const int order = a.shown.compare(b.shown);
        return order != 0 ? order < 0 : a.name < b.name;
    });
    model().reset(std::move(rows));
    for (int row = 0; row < count() && !selected.empty(); ++row)
        if (std::find(selected.begin(), selected.end(), nameAt(row)) != selected.end())
            setSelected(row, true);
}

bool TFileListBox::contains(const std::string& name) const
{
    for (int row = 0; row < count(); ++row)
        if (nameAt(row) == name)
            return true;
    return false;
}
