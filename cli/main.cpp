#include "cli/Runner.h"

int main(int argc, char** argv) { return tolvex::cli::run(std::vector<std::string>(argv + 1, argv + argc)); }
