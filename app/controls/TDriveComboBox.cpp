/*
 * Lists the mounted roots and keeps picker and folder list in step both ways. A folder change
 * reaches follow(), which notes the folder under its drive and selects that drive; a choice by the
 * user reaches pick(), which sends the folder list back to the noted folder. The activated signal
 * comes only from the user, so the selection made in follow() does not set off pick().
 */
#include "app/controls/TDriveComboBox.h"

#include "app/controls/TDirectoryListBox.h"

#include <QApplication>
#include <QStorageInfo>
#include <QStyle>

#include <algorithm>

TDriveComboBox::TDriveComboBox(QWidget* parent) : QComboBox(parent)
{
    readDrives();
    connect(this, &QComboBox::activated, this, &TDriveComboBox::pick);
}

void TDriveComboBox::readDrives()
{
    QStringList roots;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes())
        if (volume.isValid() && !roots.contains(volume.rootPath()))
            roots.append(volume.rootPath());
    // driveOf() falls back to "/", so a row for it has to exist.
    if (!roots.contains(QStringLiteral("/")))
        roots.append(QStringLiteral("/"));
    std::sort(roots.begin(), roots.end(), [](const QString& a, const QString& b) {
        if ((a == QLatin1String("/")) != (b == QLatin1String("/")))
            return a == QLatin1String("/");
        return a < b;
    });
    const QIcon icon = QApplication::style()->standardIcon(QStyle::SP_DriveHDIcon);
    clear();
    for (const QString& root : roots)
        addItem(icon, root, root);
}

void TDriveComboBox::setDirList(TDirectoryListBox* folders)
{
    folders_ = folders;
    connect(folders, &TDirectoryListBox::directoryChanged, this, &TDriveComboBox::follow);
    // Catches up with a folder shown before the connection was made; an empty one is ignored.
    follow(folders->Directory());
}

QString TDriveComboBox::driveOf(const QString& path) const
{
    QString best = QStringLiteral("/");
    for (int i = 0; i < count(); ++i) {
        const QString root = itemData(i).toString();
        // The added slash keeps "/mnt/data" from holding "/mnt/data2/x". Both "/" and "/mnt/data"
        // hold "/mnt/data/x", and the longer root wins.
        const bool holds = path == root || path.startsWith(root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/'));
        if (holds && root.size() > best.size())
            best = root;
    }
    return best;
}

void TDriveComboBox::follow(const QString& path)
{
    if (path.isEmpty())
        return;
    const QString drive = driveOf(path);
    lastFolder_[drive] = path;
    setCurrentIndex(findData(drive));
}

void TDriveComboBox::pick(int index)
{
    // A drive with no folder noted yet opens at its root, the default given to value().
    const QString drive = itemData(index).toString();
    // A folder removed since falls back to the root.
    if (folders_ && !folders_->setDirectory(lastFolder_.value(drive, drive)))
        folders_->setDirectory(drive);
}
