#include "app/controls/LocalFolder.h"

#include "app/Display.h"

#include <QDir>

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

std::vector<Entry> readLocalFolder(const QString& path, LocalEntries kind)
{
    std::vector<Entry> rows;
    const std::string folder = QDir::cleanPath(path) == QDir::currentPath() ? std::string(".") : localBytes(path);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return rows;
    const int fd = ::dirfd(dir);
    while (const dirent* found = ::readdir(dir)) {
        struct stat st {};
        if (found->d_name[0] == '.' || ::fstatat(fd, found->d_name, &st, 0) != 0)
            continue;
        if (kind == LocalEntries::Files ? !S_ISREG(st.st_mode) : !S_ISDIR(st.st_mode))
            continue;
        Entry entry;
        entry.name = found->d_name;
        entry.shown = displayText(entry.name);
        rows.push_back(std::move(entry));
    }
    ::closedir(dir);
    std::sort(rows.begin(), rows.end(), [](const Entry& a, const Entry& b) {
        const int order = a.shown.compare(b.shown);
        return order != 0 ? order < 0 : a.name < b.name;
    });
    return rows;
}
