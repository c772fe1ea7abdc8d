/*
 * Lists a remote folder and gathers the result, which the FTP client holds as parallel lists, into
 * one entry per name. The listing has to come first, as listedEntries() only reads what the client
 * holds at that moment.
 */
#include "cli/RemoteListing.h"

namespace tolvex::cli {

std::vector<RemoteEntry> listRemote(Session& session, Links links)
{
    session.list(true, "", nullptr, links);
    return listedEntries(session);
}

namespace {
// A listing line that names no entry: empty, or the "total N" of a Unix listing.
bool namesNothing(const std::string& line) { return line.find_first_not_of(' ') == std::string::npos || line.starts_with("total "); }
}  // namespace

std::vector<RemoteEntry> listRemoteChecked(Session& session, bool& whole)
{
    std::size_t lines = 0;
    session.list(true, "", [&lines](const std::string& line) { lines += namesNothing(line) ? 0 : 1; }, Links::Shown);
    std::vector<RemoteEntry> entries = listedEntries(session);
    // Lines that name something are compared with the entries made of them: 5 such lines but 4
    // entries set whole to false.
    whole = entries.size() == lines;
    return entries;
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

// The pointer goes into entries and lasts only while that vector is unchanged.
const RemoteEntry* findEntry(const std::vector<RemoteEntry>& entries, const std::string& name)
{
    for (const RemoteEntry& entry : entries)
        if (entry.name == name)
            return &entry;
    return nullptr;
}

}  // namespace tolvex::cli
