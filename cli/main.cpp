#include "cli/Runner.h"
#include "platform/CoreDumps.h"

int main(int argc, char** argv)
{
    platform::forbidCoreDumps();
    return tolvex::cli::run(std::vector<std::string>(argv + 1, argv + argc));
}
