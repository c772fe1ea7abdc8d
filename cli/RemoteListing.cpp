#include "cli/RemoteListing.h"

namespace tolvex::cli {

std::vector<RemoteEntry> listRemote(Session& session)
{
    session.list(true, nullptr);
    return listedEntries(session);
}

std::vector<RemoteEntry> listedEntries(Session& session)
{
    std::vector<RemoteEntry> entries;
    const TFTPDirectoryList* list = session.ftp().FTPDirectoryList();
    if (list == nullptr)
        return entries;
    entries.reserve(list->NameList.size());
    for (std::size_t i = 0; i < list->NameList.size(); ++i)
        entries.push_back({list->AttributeList[i], list->SizeList[i], list->DateList[i], list->NameList[i]});
    return entries;
}

const RemoteEntry* findEntry(const std::vector<RemoteEntry>& entries, const std::string& name)
{
    for (const RemoteEntry& entry : entries)
        if (entry.name == name)
            return &entry;
    return nullptr;
}

}  // namespace tolvex::cli
