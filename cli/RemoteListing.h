#pragma once
// The parsed listing of the current remote folder, copied out of the engine so that the next
// listing cannot change it.
#include "cli/Session.h"

#include <string>
#include <vector>

namespace tolvex::cli {

struct RemoteEntry {
    std::string attributes, size, date, name;

    bool isFolder() const { return attributes.starts_with('d'); }
    bool isLink() const { return attributes.starts_with('l'); }
    // "." and "..": the folder itself and its parent, never to be walked into.
    bool isSelfOrParent() const { return name == "." || name == ".."; }
};

std::vector<RemoteEntry> listRemote(Session& session, Links links = Links::MayLookLikeTargets);
// With links shown, and whole false when a line that should name an entry could not be read (it
// might hide one).
std::vector<RemoteEntry> listRemoteChecked(Session& session, bool& whole);
// The entries of the listing the session made last.
std::vector<RemoteEntry> listedEntries(Session& session);

// The entry with exactly this name, or null.
const RemoteEntry* findEntry(const std::vector<RemoteEntry>& entries, const std::string& name);

}  // namespace tolvex::cli
