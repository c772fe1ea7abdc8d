#pragma once
// A name that came from the server never becomes a path: it may only name one entry of
// the current local folder.
#include <string>

// Not empty, not "." or "..", no "/" and no NUL.
bool IsSafeLocalName(const std::string& name);
// Raises Exception naming the refused name, before anything on disk is touched.
void RequireSafeLocalName(const std::string& name);
