#pragma once

#include "engine/FTPDirectoryList.h"

#include <string>
#include <string_view>

// Lines of an MLSD listing ("type=file;size=13;modify=20261222012200; name") into the same four
// lists a LIST listing gives: the attribute starts with "d", "-" or "l" as a LIST line's does and
// goes on with the mode (unix.mode) or, without one, the owner's rights (perm); the size as
// listed, "0" when none is; the date in local time ("2026-12-22 04:22"), empty when none is
// given. The name is every byte after the first space. The "." and ".." entries (cdir, pdir)
// are left out, and so is an entry without a type, so a listing that gives none is empty.
class TFTPMlsdList : public TFTPDirectoryList {
public:
    void ParseLine(const std::string& line) override;
};

// An MLSD "modify" time (YYYYMMDDHHMMSS, perhaps with a fraction; UTC) as local time
// "YYYY-MM-DD HH:MM", empty when it is no such time.
std::string localModifyTime(std::string_view utc);
