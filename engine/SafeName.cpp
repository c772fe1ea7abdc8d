/*
 * Tests whether a name can serve as a single local entry, and throws for one that cannot.
 */
#include "engine/SafeName.h"

#include "platform/Exceptions.h"

bool IsSafeLocalName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

void RequireSafeLocalName(const std::string& name)
{
    if (IsSafeLocalName(name))
        return;
    // A NUL is spelled out, so it cannot cut the message short.
    std::string shown;
    for (char c : name)
        shown += c == '\0' ? std::string("\\0") : std::string(1, c);
    throw Exception("Refused the name \"" + shown + "\" from the server: it is no plain local file or folder name");
}
