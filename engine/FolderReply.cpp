/*
 * Picks the quoted path out of a reply: 257 "/a""b" made gives /a"b, and without a closing quote
 * the rest is taken.
 */
#include "engine/FolderReply.h"

std::string QuotedFolder(const std::string& reply)
{
    const std::size_t open = reply.find('"');
    if (open == std::string::npos)
        return {};
    std::string folder;
    for (std::size_t i = open + 1; i < reply.size(); ++i) {
        if (reply[i] != '"')
            folder += reply[i];
        else if (i + 1 < reply.size() && reply[i + 1] == '"')
            folder += reply[++i];
        else
            break;
    }
    return folder;
}
