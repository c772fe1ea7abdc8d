#pragma once
// The drive picker. This platform's drives are its mounted file systems, "/" first; picking one
// opens its root, or the folder that was last current on it.
#include <QComboBox>
#include <QHash>

class TDirectoryListBox;

class TDriveComboBox : public QComboBox {
    Q_OBJECT

public:
    explicit TDriveComboBox(QWidget* parent = nullptr);

    void setDirList(TDirectoryListBox* folders);
    // Re-reads the mounted file systems.
    void readDrives();
    QString Drive() const { return currentData().toString(); }
    // The drive whose root holds path.
    QString driveOf(const QString& path) const;

private:
    void follow(const QString& path);
    void pick(int index);

    TDirectoryListBox* folders_ = nullptr;
    QHash<QString, QString> lastFolder_;
};
