/*
 * Fills one list with two kinds of rows, the folders of the path and then the sub-folders, with
 * pathRows_ as the border between them. Opening a row changes the process's current directory and
 * then calls show(), which rebuilds the rows, moves the watch and tells the file list and other
 * listeners. A refresh from the watch takes the same way but stops before telling anyone.
 */
#include "app/controls/TDirectoryListBox.h"

#include "app/Display.h"
#include "app/controls/FolderWatch.h"
#include "app/controls/LocalFolder.h"
#include "app/controls/TFileListBox.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStyle>

#include <unistd.h>

TDirectoryListBox::TDirectoryListBox(QWidget* parent)
    : NameList(parent), watch_(new FolderWatch(this, [this] { show(directory_, false); }))
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(this, &NameList::DblClick, this, &TDirectoryListBox::openRow);
}

bool TDirectoryListBox::setDirectory(const QString& path)
{
    const QString absolute = QDir(path).absolutePath();
    // On failure the rows and directory_ stay as they were.
    if (!QDir::setCurrent(absolute))
        return false;
    // Shown as the system reports it after the change, which may differ from the path asked for,
    // as when that led through a link.
    show(QDir::currentPath());
    return true;
}

void TDirectoryListBox::show(const QString& path, bool announce)
{
    // A sub-folder picked by a click stays picked when the folder is read again.
    const int picked = currentRow();
    // Taken before pathRows_ and the model change, since both are needed to read the old row. With
    // no current row, -1 is below pathRows_ and nothing is remembered.
    const std::string pickedName = !announce && picked >= pathRows_ ? nameAt(picked) : std::string();
    directory_ = path;
    const QString clean = QDir::cleanPath(path);
    QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    std::vector<Entry> rows;
    auto add = [&rows](const QString& shown) { rows.emplace_back(localBytes(shown)); };
    add(QStringLiteral("/"));
    for (const QString& part : parts)
        add(part);
    // For "/srv/data" the rows are "/", "srv" and "data", so pathRows_ is 3 and row 2 is the
    // current folder; for "/" alone it is 1.
    pathRows_ = int(rows.size());
    for (Entry& sub : readLocalFolder(clean, LocalEntries::Folders))
        rows.push_back(std::move(sub));
    const QStyle* style = QApplication::style();
    std::vector<QIcon> icons(rows.size(), style->standardIcon(QStyle::SP_DirClosedIcon));
    for (int row = 0; row < pathRows_; ++row)
        icons[std::size_t(row)] = style->standardIcon(QStyle::SP_DirOpenIcon);
    model().reset(std::move(rows));
    model().setRowIcons(std::move(icons));
    int current = pathRows_ - 1;
    for (int row = pathRows_; row < count() && !pickedName.empty(); ++row)
        if (nameAt(row) == pickedName)
            current = row;
    setCurrentIndex(model().index(current, 0));
    watch_->watch(clean);
    if (!announce)
        return;
    if (fileList_)
        fileList_->setDirectory(clean);
    emit directoryChanged(clean);
}

QString TDirectoryListBox::pathAt(int row) const
{
    const QStringList parts = QDir::cleanPath(directory_).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Row 0 joins no parts and gives "/"; row 2 of "/srv/data" joins two and gives the whole path.
    if (row < pathRows_) {
        QString path;
        for (int i = 0; i < row; ++i)
            path += QLatin1Char('/') + parts[i];
        return path.isEmpty() ? QStringLiteral("/") : path;
    }
    const std::string& name = nameAt(row);
    return QDir(directory_).filePath(QFile::decodeName(QByteArray(name.data(), qsizetype(name.size()))));
}

void TDirectoryListBox::showCurrent() { show(QDir::currentPath()); }

bool TDirectoryListBox::open(int row)
{
    // A sub-folder of the current folder is entered by its own bytes: its name may be no UTF-8.
    if (row >= pathRows_ && row < count() && QDir::cleanPath(directory_) == QDir::currentPath()) {
        // The bare name is resolved against the process's current directory, which is why the
        // condition above compares that with the folder shown.
        if (::chdir(nameAt(row).c_str()) != 0)
            return false;
        showCurrent();
        return true;
    }
    return setDirectory(pathAt(row));
}

void TDirectoryListBox::openRow()
{
    const int row = currentRow();
    if (row >= 0)
        open(row);
}
