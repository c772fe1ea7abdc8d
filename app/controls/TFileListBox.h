#pragma once
// The files of one local folder: no folders, no hidden files, a small picture each.
#include "app/controls/NameList.h"

class FolderWatch;

class TFileListBox : public NameList {
    Q_OBJECT

public:
    explicit TFileListBox(QWidget* parent = nullptr);

    const QString& Directory() const { return directory_; }
    void setDirectory(const QString& path);
    // Reads the folder again, keeping the selection of the names still there. The folder is
    // watched and read again when it changes.
    void Update();
    // Whether a listed file has exactly this name.
    bool contains(const std::string& name) const;

private:
    QString directory_;
    FolderWatch* watch_;
};
