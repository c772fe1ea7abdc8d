#pragma once
// Names that cross between the server and the local disk.
#include <string>
#include <string_view>

namespace tolvex::cli {

// The text after the last "/" (all of it when there is none).
std::string lastPathPart(std::string_view path);

// Throws CommandError naming it unless name is a safe local name: one plain entry of the
// current local folder, never a path, "." or "..".
void requireSafeLocalName(const std::string& name);

// requireSafeLocalName() for a name from a listing, before a copy of many files: the message says
// where (" in top/sub", or "") and that nothing was copied.
void requireSafeListedName(const std::string& name, const std::string& where);

// Throws CommandError naming it when path is a symbolic link: a download never writes through one.
void requireNoLink(const std::string& path);

// Throws CommandError naming it when name holds a line break, which would end the command
// that carries it to the server.
void requireOneLineName(const std::string& name);

}  // namespace tolvex::cli
