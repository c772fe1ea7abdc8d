/*
 * Settles what happens to one file from the prompt's answer and the known sizes and times of both
 * sides.
 */
#include "app/OverwriteChoice.h"

bool needsTimes(OverwriteAnswer answer) { return answer == OverwriteAnswer::ReplaceIfNewer; }

OverwriteAnswer overwriteAction(OverwriteAnswer answer, bool kept, const OverwriteSides& sides)
{
    const FileFacts& source = sides.source;
    const FileFacts& target = sides.target;
    switch (answer) {
    case OverwriteAnswer::ReplaceIfNewer:
        return source.time && target.time && *source.time > *target.time ? OverwriteAnswer::Replace
                                                                         : OverwriteAnswer::Skip;
    case OverwriteAnswer::Continue:
        // With a kept answer, a target of 500 bytes against a source of 500 gives Skip; a target
        // of 300, or an unknown size, stays Continue.
        if (kept && source.size && target.size && *target.size >= *source.size)
            return OverwriteAnswer::Skip;
        return answer;
    case OverwriteAnswer::Replace:
    case OverwriteAnswer::Skip:
        break;
    }
    return answer;
}
