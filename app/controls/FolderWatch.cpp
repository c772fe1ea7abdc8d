/*
 * Turns bursts of directory notices into single calls of the callback, by way of a single-shot
 * timer.
 */
#include "app/controls/FolderWatch.h"

FolderWatch::FolderWatch(QObject* parent, std::function<void()> changed) : QObject(parent), changed_(std::move(changed))
{
    due_.setSingleShot(true);
    due_.setInterval(RefreshMs);
    connect(&due_, &QTimer::timeout, this, [this] { changed_(); });
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, [this] {
        // A running timer is not restarted, or steady changes would put the callback off for as
        // long as they lasted.
        if (!due_.isActive())
            due_.start();
    });
}

void FolderWatch::watch(const QString& path)
{
    const QStringList watched = watcher_.directories();
    if (watched == QStringList{path})
        return;
    if (!watched.isEmpty())
        watcher_.removePaths(watched);
    // A pending notice concerns the former folder.
    due_.stop();
    if (!path.isEmpty())
        watcher_.addPath(path);
}
