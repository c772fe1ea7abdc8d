#pragma once
// A parsed listing as the rows of the remote panes: folders by name only, files with their size,
// date and attributes, each the listing's bytes.
#include "app/controls/EntryModel.h"

#include <vector>

class TFTPDirectoryList;

struct RemoteRows {
    std::vector<Entry> folders, files;
};

RemoteRows remoteRows(const TFTPDirectoryList& listing);
