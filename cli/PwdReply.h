#pragma once
#include <string>

namespace tolvex::cli {

// The folder named by a "257" reply: the text between its first double quote and the closing
// one, "" standing for one quote; without quotes, the text after the reply code.
std::string folderOfPwdReply(const std::string& reply);

}  // namespace tolvex::cli
