/*
 * Turns one MLSD line into a listing entry shaped like a LIST one. ParseLine cuts the line at its
 * first space, has the facts before it sorted into views, and turns each view into one column. The
 * kind is settled first, because it can drop the line and also decides how the granted rights are
 * read. The views point into the line, so they hold only while it lives.
 */
#include "engine/MlsdListing.h"

#include "engine/FileTimes.h"
#include "engine/ListingWords.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <optional>

namespace {

// A fact the server did not send stays an empty view, which the functions below take as absent.
struct Facts {
    std::string_view type, size, sizd, modify, perm, mode;
};

// "type=file;Size=13;" -- fact names are case-insensitive, the values are kept as sent.
Facts factsOf(std::string_view text) {
    Facts facts;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find(';'), text.size());
        const std::string_view fact = text.substr(0, end);
        // The last fact may lack its ";": the clamp then leaves the text empty and ends the loop.
        text.remove_prefix(std::min(end + 1, text.size()));
        // Only the first "=" divides, so "type=OS.unix=slink:/target" keeps
        // "OS.unix=slink:/target" as its value.
        const std::size_t equals = fact.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view name = fact.substr(0, equals), value = fact.substr(equals + 1);
        for (auto [known, field] : {std::pair{"type", &facts.type}, std::pair{"size", &facts.size},
                                    std::pair{"sizd", &facts.sizd}, std::pair{"modify", &facts.modify},
                                    std::pair{"perm", &facts.perm}, std::pair{"unix.mode", &facts.mode}}) {
            // Unknown facts match no field and are dropped; of a repeated one the last value
            // stays.
            if (equalsIgnoringAsciiCase(name, known)) *field = value;
        }
    }
    return facts;
}

// The first letter of a LIST attribute; nothing for an entry not to be listed.
std::optional<char> kindOf(std::string_view type) {
    if (equalsIgnoringAsciiCase(type, "file")) return '-';
    if (equalsIgnoringAsciiCase(type, "dir")) return 'd';
    if (type.empty() || equalsIgnoringAsciiCase(type, "cdir") || equalsIgnoringAsciiCase(type, "pdir"))
        return std::nullopt;
    // "OS.unix=slink:/target" and the like name a link; other special files are no folders.
    const std::string_view os = type.substr(0, type.find(':'));
    return equalsIgnoringAsciiCase(os, "os.unix=slink") || equalsIgnoringAsciiCase(os, "os.unix=symlink") ? 'l' : '-';
}

// "0755" or "4755" as "rwsr-xr-x"; "0o755" too.
std::optional<std::string> rightsOfMode(std::string_view mode) {
    if (mode.size() > 2 && mode[0] == '0' && (mode[1] == 'o' || mode[1] == 'O')) mode.remove_prefix(2);
    // Six octal digits are 18 bits, so the sum below cannot overflow.
    if (mode.empty() || mode.size() > 6 || mode.find_first_not_of("01234567") != std::string_view::npos)
        return std::nullopt;
    unsigned bits = 0;
    for (char c : mode) bits = bits * 8 + unsigned(c - '0');
    std::string rights = "rwxrwxrwx";
    for (int k = 0; k < 9; ++k)
        if (!(bits & (0400u >> k))) rights[std::size_t(k)] = '-';
    // The set-user, set-group and sticky bits show in the place of each x, as ls shows them.
    constexpr std::array<std::pair<unsigned, char>, 3> special{{{04000, 's'}, {02000, 's'}, {01000, 't'}}};
    for (std::size_t k = 0; k < 3; ++k) {
        if (!(bits & special[k].first)) continue;
        char& x = rights[k * 3 + 2];
        // A capital tells that the x beneath was not set: 4755 gives "rwsr-xr-x", but 4644 gives
        // "rwSr--r--".
        x = x == 'x' ? special[k].second : char(special[k].second - 'a' + 'A');
    }
    return rights;
}

// Without a mode, the rights the server grants this user, as the owner's three letters.
std::string rightsOfPerm(std::string_view perm, bool folder) {
    // With no rights known, the attribute is the kind letter alone.
    if (perm.empty()) return "";
    const auto has = [perm](std::string_view letters) {
        return std::any_of(letters.begin(), letters.end(), [perm](char c) {
            return perm.find(c) != std::string_view::npos || perm.find(char(c - 'a' + 'A')) != std::string_view::npos;
        });
    };
    std::string rights = "---";
    if (has(folder ? "l" : "r")) rights[0] = 'r';
    // One granted way of changing things is enough for w: creating, making folders or deleting in
    // a folder, storing or appending for a file. So "el" gives a folder "r-x", and "adfr" gives a
    // file "rw-".
    if (has(folder ? "cmp" : "wa")) rights[1] = 'w';
    if (folder && has("e")) rights[2] = 'x';
    return rights;
}

std::string_view sizeOf(const Facts& facts) {
    // "size" goes before "sizd"; one that is empty or not all digits is passed over.
    for (std::string_view size : {facts.size, facts.sizd})
        if (isDigits(size)) return size.substr(0, TFTPDirectoryList::MaxWordLength);
    return "0";
}

}  // namespace

std::string localModifyTime(std::string_view utc) {
    const std::optional<std::time_t> when = ParseFtpTime(std::string(utc));
    if (!when) return "";
    std::tm local{};
    if (!::localtime_r(&*when, &local)) return "";
    char text[32];
    return std::string(text, std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local));
}

void TFTPMlsdList::ParseLine(const std::string& line) {
    SplitWords(line);
    const std::size_t space = line.find(' ');
    // Without a space there is no name, so nothing is added.
    if (space == std::string::npos) return;
    const Facts facts = factsOf(std::string_view(line).substr(0, space));
    const std::optional<char> kind = kindOf(facts.type);
    if (!kind) return;
    const std::optional<std::string> mode = rightsOfMode(facts.mode);
    // A mode that is missing or not octal falls back to perm.
    std::string attribute = *kind + (mode ? *mode : rightsOfPerm(facts.perm, *kind == 'd'));
    AddEntry(std::move(attribute), std::string(sizeOf(facts)), localModifyTime(facts.modify), line.substr(space + 1));
}
