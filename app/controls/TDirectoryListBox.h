#pragma once
// The local folder list: the root, each folder on the way to the current one (selected), then
// its sub-folders. Opening one makes it the process's current directory.
#include "app/controls/NameList.h"

#include <QString>

class FolderWatch;
class TFileListBox;

class TDirectoryListBox : public NameList {
    Q_OBJECT

public:
    explicit TDirectoryListBox(QWidget* parent = nullptr);

    const QString& Directory() const { return directory_; }
    // Changes the current directory and shows it; false when it cannot be entered.
    bool setDirectory(const QString& path);
    // The file list that follows this one.
    void setFileList(TFileListBox* files) { fileList_ = files; }
    // The path the row stands for.
    QString pathAt(int row) const;
    // Opens the folder of row as a double-click does; false when it cannot be entered.
    bool open(int row);
    // Shows the process's current directory, whatever its name.
    void showCurrent();

signals:
    void directoryChanged(const QString& path);

private:
    // Shows path; announce tells the file list and the drive picker. The folder shown is
    // watched, so that sub-folders made or removed by others appear and go.
    void show(const QString& path, bool announce = true);
    void openRow();

    QString directory_;
    int pathRows_ = 0;  // rows of the path itself; sub-folders follow
    TFileListBox* fileList_ = nullptr;
    FolderWatch* watch_;
};
