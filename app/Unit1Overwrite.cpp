/*
 * Asks what to do with a name that is already taken, showing the size and, on request, the time of
 * both copies. Form3 puts the question and calls back for the facts.
 */
#include "app/Unit1.h"

#include "app/Display.h"
#include "app/Unit3.h"
#include "engine/FileTimes.h"

#include <sys/stat.h>

namespace {

std::optional<std::int64_t> localFileSize(const std::string& name)
{
    struct stat st {};
    // lstat does not follow links, so a link, like a folder or a missing name, yields no size.
    if (::lstat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return st.st_size;
}

}  // namespace

// MDTM answers in UTC to the second, where a listing gives minutes or days in the server's zone.
int TForm1::askOverwrite(const std::string& name, const std::string& remoteName, TJobDirection direction)
{
    return Form3->answerFor(tr("%1 повтор !!!").arg(displayText(name)), [&](bool withTimes) {
        const int row = remoteFileRow(remoteName);
        const FileFacts local{localFileSize(name), withTimes ? LocalFileTime(name) : std::nullopt};
        const FileFacts remote{row >= 0 ? listedSize(row) : std::nullopt,
                               withTimes ? NMFTP1->ModifiedTime(remoteName) : std::nullopt};
        // The source comes first: the server's copy for a download, the local one for an upload.
        return direction == TJobDirection::Download ? OverwriteSides{remote, local} : OverwriteSides{local, remote};
    });
}

int TForm1::askReplaceOrSkip(const QString& text) { return Form3->askReplaceOrSkip(text); }
