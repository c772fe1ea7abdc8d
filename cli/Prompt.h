#pragma once
// The interactive prompt: a line editor whose Tab completes command names, local names and the
// names of the current remote folder, whose listing is kept until a command may have changed it.
#include "cli/LineEditor.h"
#include "cli/Session.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tolvex::cli {

class Prompt {
public:
    explicit Prompt(Session& session);

    std::optional<std::string> readLine();
    void remember(const std::string& line) { editor_.remember(line); }
    // The remote folder or its contents may have changed.
    void forgetRemoteNames() { remoteNames_.clear(); }

private:
    CompletionResult completeLine(const std::string& beforeCursor);
    // The names in the remote folder folder ("" the current one, else ending in "/"), each with
    // folder in front, folders ending with "/".
    std::vector<std::string> remoteNames(const std::string& folder);

    Session& session_;
    std::map<std::string, std::vector<std::string>> remoteNames_;  // by folder, until a command may change one
    int namesLogin_ = 0;  // the login the names were listed in
    LineEditor editor_;
};

// The names in folder of the local word text ("dir/na" lists dir), each with text's folder part,
// folders ending with "/"; hidden ones only when the name part starts with ".".
std::vector<std::string> localCandidates(const std::string& text);

}  // namespace tolvex::cli
