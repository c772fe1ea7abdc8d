#pragma once
// The programs hold passwords in memory: a core file or a debugger of the same user must not
// be a way to read them.

namespace platform {

// No core file for this process, and no attaching to it without privilege.
void forbidCoreDumps();

}  // namespace platform
