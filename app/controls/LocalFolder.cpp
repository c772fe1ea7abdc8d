/*
 * Reads a folder in one pass, keeping each entry's display text beside its raw bytes so that the
 * pairs sort by what is shown, and hands back the bytes alone as rows.
 */
#include "app/controls/LocalFolder.h"

#include "app/Display.h"

#include <QDir>

#include <algorithm>
#include <utility>
#include <dirent.h>
#include <sys/stat.h>

std::vector<Entry> readLocalFolder(const QString& path, LocalEntries kind)
{
    std::vector<std::pair<QString, std::string>> found;  // shown, bytes
    const std::string folder = QDir::cleanPath(path) == QDir::currentPath() ? std::string(".") : localBytes(path);
    DIR* dir = ::opendir(folder.c_str());
    // A folder that cannot be opened gives the same empty list as one with nothing to show.
    if (!dir)
        return {};
    // The descriptor belongs to dir and is closed with it by closedir.
    const int fd = ::dirfd(dir);
    while (const dirent* next = ::readdir(dir)) {
        struct stat st {};
        if (next->d_name[0] == '.' || ::fstatat(fd, next->d_name, &st, 0) != 0)
            continue;
        if (kind == LocalEntries::Files ? !S_ISREG(st.st_mode) : !S_ISDIR(st.st_mode))
            continue;
        found.emplace_back(displayText(next->d_name), next->d_name);
    }
    ::closedir(dir);
    // In the order the names are shown; names shown alike keep a fixed order by their bytes.
    std::sort(found.begin(), found.end());
    std::vector<Entry> rows;
    rows.reserve(found.size());
    for (auto& [shown, name] : found)
        rows.emplace_back(std::move(name));
    return rows;
}
