#pragma once
// The visible files or sub-folders of a local folder, each name the bytes it is and shown
// decoded, sorted as shown. A name starting with "." is hidden; a link counts as what it leads
// to, a broken one not at all.
#include "app/controls/EntryModel.h"

#include <QString>

#include <vector>

enum class LocalEntries { Files, Folders };

// path is the folder as shown; the process's current folder is read by its own bytes, so a
// folder whose name is no UTF-8 reads whole.
std::vector<Entry> readLocalFolder(const QString& path, LocalEntries kind);
