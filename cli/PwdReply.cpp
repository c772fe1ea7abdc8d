/*
 * Takes the folder out of a PWD reply, character by character so that quotes in its name survive.
 */
#include "cli/PwdReply.h"

#include "cli/OneLine.h"

namespace tolvex::cli {

std::string folderOfPwdReply(const std::string& reply)
{
    const std::string line = oneLine(reply);
    const std::size_t open = line.find('"');
    if (open == std::string::npos) {
        const std::size_t text = line.find(' ');
        return text == std::string::npos ? std::string() : line.substr(text + 1);
    }
    std::string folder;
    for (std::size_t i = open + 1; i < line.size(); ++i) {
        if (line[i] != '"') {
            folder += line[i];
        } else if (i + 1 < line.size() && line[i + 1] == '"') {
            // In "/a""b" the pair gives one quote and its second half is skipped, so the folder is
            // /a"b.
            folder += '"';
            ++i;
        } else {
            break;
        }
    }
    return folder;
}

}  // namespace tolvex::cli
