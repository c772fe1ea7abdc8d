#pragma once
// Tells a local list that the folder it shows has changed (files made, removed or renamed by
// another program, a partial file left by Abort), at most once per RefreshMs, so that a folder
// being written into is not read again for every block.
#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>

#include <functional>

class FolderWatch : public QObject {
public:
    static constexpr int RefreshMs = 250;

    FolderWatch(QObject* parent, std::function<void()> changed);

    // Watches path alone from now on.
    void watch(const QString& path);

private:
    QFileSystemWatcher watcher_;
    QTimer due_;
    std::function<void()> changed_;
};
