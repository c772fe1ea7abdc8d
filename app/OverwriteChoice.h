#pragma once
// What an answer of the overwrite prompt does to one file that the target side has already.
// "Replace if newer" replaces only a source known to be newer: equal or unknown times keep the
// target, since nothing is lost by keeping it. An answer kept for the rest of a batch also
// passes over what resuming cannot mend (a target as large as the source or larger), where a
// fresh answer would ask.
#include <cstdint>
#include <ctime>
#include <optional>

enum class OverwriteAnswer : std::uint8_t { Replace, Continue, Skip, ReplaceIfNewer };

struct FileFacts {
    std::optional<std::int64_t> size;
    std::optional<std::time_t> time;  // whole seconds
};

struct OverwriteSides {
    FileFacts source, target;
};

// What the file needs known for answer: its times only for "replace if newer".
bool needsTimes(OverwriteAnswer answer);

// Replace, Continue or Skip for this file. kept: the answer was given for an earlier file.
OverwriteAnswer overwriteAction(OverwriteAnswer answer, bool kept, const OverwriteSides& sides);
