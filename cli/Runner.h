#pragma once
#include <string>
#include <vector>

namespace tolvex::cli {

// The whole program: the arguments after the program name in, the exit status out.
int run(const std::vector<std::string>& args);

}  // namespace tolvex::cli
