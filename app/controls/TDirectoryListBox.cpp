#include "app/controls/TDirectoryListBox.h"

#include "app/Display.h"
#include "app/controls/TFileListBox.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStyle>

TDirectoryListBox::TDirectoryListBox(QWidget* parent) : NameList(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(this, &NameList::DblClick, this, &TDirectoryListBox::openRow);
}

bool TDirectoryListBox::setDirectory(const QString& path)
{
    const QString absolute = QDir(path).absolutePath();
    if (!QDir::setCurrent(absolute))
        return false;
    show(QDir::currentPath());
    return true;
}

void TDirectoryListBox::show(const QString& path)
{
    directory_ = path;
    const QString clean = QDir::cleanPath(path);
    QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    std::vector<Entry> rows;
    auto add = [&rows](const QString& shown) { rows.emplace_back(localBytes(shown)); };
    add(QStringLiteral("/"));
    for (const QString& part : parts)
        add(part);
    pathRows_ = int(rows.size());
    for (const QString& sub : QDir(clean).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        add(sub);
    const QStyle* style = QApplication::style();
    std::vector<QIcon> icons(rows.size(), style->standardIcon(QStyle::SP_DirClosedIcon));
    for (int row = 0; row < pathRows_; ++row)
        icons[std::size_t(row)] = style->standardIcon(QStyle::SP_DirOpenIcon);
    model().reset(std::move(rows));
    model().setRowIcons(std::move(icons));
    setCurrentIndex(model().index(pathRows_ - 1, 0));
    if (fileList_)
        fileList_->setDirectory(clean);
    emit directoryChanged(clean);
}

QString TDirectoryListBox::pathAt(int row) const
{
    const QStringList parts = QDir::cleanPath(directory_).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (row < pathRows_) {
        QString path;
        for (int i = 0; i < row; ++i)
            path += QLatin1Char('/') + parts[i];
        return path.isEmpty() ? QStringLiteral("/") : path;
    }
    const std::string& name = nameAt(row);
    return QDir(directory_).filePath(QFile::decodeName(QByteArray(name.data(), qsizetype(name.size()))));
}

void TDirectoryListBox::openRow()
{
    const int row = currentRow();
    if (row >= 0)
        setDirectory(pathAt(row));
}
