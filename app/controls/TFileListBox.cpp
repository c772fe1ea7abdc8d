#include "app/controls/TFileListBox.h"

#include "app/Display.h"
#include "app/controls/FolderWatch.h"
#include "app/controls/LocalFolder.h"

#include <QApplication>
#include <QStyle>

#include <algorithm>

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
// renamed or deleted, and two such names never become one.
void TFileListBox::Update()
{
    watch_->watch(directory_);
    std::vector<std::string> selected;
    for (int row : selectedRows())
        selected.push_back(nameAt(row));
    model().reset(readLocalFolder(directory_, LocalEntries::Files));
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
