#pragma once
// The commands that act on the local side only: lpwd, lls and !COMMAND.
#include <string>
#include <vector>

namespace tolvex::cli {

std::string currentLocalFolder();
// Runs ls with args, as arguments, not through a shell. Throws CommandError when it fails.
void listLocal(const std::vector<std::string>& args);
// Runs command with the user's shell ($SHELL, else /bin/sh); an empty one starts the shell.
// Throws CommandError when it fails.
void runShell(const std::string& command);

}  // namespace tolvex::cli
