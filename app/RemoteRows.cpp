#include "app/RemoteRows.h"

#include "engine/FTPDirectoryList.h"

RemoteRows remoteRows(const TFTPDirectoryList& listing)
{
    RemoteRows rows;
    const std::size_t count = listing.NameList.size();
    rows.files.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& attributes = listing.AttributeList[i];
        // Only a lowercase "d" makes a folder: links and odd kinds are offered as files.
        if (!attributes.empty() && attributes.front() == 'd') {
            rows.folders.emplace_back(listing.NameList[i]);
            continue;
        }
        rows.files.emplace_back(listing.NameList[i]).setColumns({listing.SizeList[i], listing.DateList[i], attributes});
    }
    // Reserved for the worst case: a listing of folders keeps no room for files it never had.
    rows.files.shrink_to_fit();
    return rows;
}
