#include "app/controls/TFileListBox.h"

#include "app/Display.h"

#include <QApplication>
#include <QDir>
#include <QStyle>

TFileListBox::TFileListBox(QWidget* parent) : NameList(parent)
{
    model().setIcon(QApplication::style()->standardIcon(QStyle::SP_FileIcon));
}

void TFileListBox::setDirectory(const QString& path)
{
    directory_ = path;
    Update();
}

void TFileListBox::Update()
{
    // Without QDir::Hidden, names starting with "." stay out, as hidden files do.
    const QStringList files = QDir(directory_).entryList(QDir::Files, QDir::Name);
    std::vector<Entry> rows;
    rows.reserve(std::size_t(files.size()));
    for (const QString& file : files)
        rows.emplace_back(localBytes(file));
    model().reset(std::move(rows));
}

bool TFileListBox::contains(const std::string& name) const
{
    for (int row = 0; row < count(); ++row)
        if (nameAt(row) == name)
            return true;
    return false;
}
