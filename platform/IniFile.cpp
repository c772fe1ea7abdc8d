/*
 * Keeps a settings file in memory as its raw lines, grouped by section, with indexes from
 * lower-cased names to sections and key lines. The constructor parses the text once, and reads
 * decode the indexed line on demand. Changes are checked first, then edit the stored lines and
 * keep the indexes in step. Saving joins the lines again and replaces the whole file, so lines
 * that were not changed keep their text.
 */
#include "platform/IniFile.h"

#include "platform/Exceptions.h"
#include "platform/UserFiles.h"

#include <optional>
#include <sys/stat.h>

namespace platform {
namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

// A carriage return counts as blank, so lines of a CRLF file compare and decode without it while
// the stored line keeps it.
std::string_view trimmed(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Folds ASCII letters only, so matching does not depend on the locale and the bytes of UTF-8
// characters pass unchanged.
std::string lowered(std::string_view name)
{
    std::string lower(name);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

bool isHeader(std::string_view line)
{
    return trimmed(line).starts_with('[');
}

// Needs a line that isHeader accepts, since the first character is dropped unchecked. "[ Site ] x"
// gives "Site"; without a closing bracket the rest of the line is the name.
std::string_view headerName(std::string_view line)
{
    std::string_view text = trimmed(line);
    text.remove_prefix(1);
    return trimmed(text.substr(0, text.find(']')));
}

bool isComment(std::string_view line)
{
    const std::string_view text = trimmed(line);
    return text.starts_with(';') || text.starts_with('#');
}

// The key of a key line; empty for any other line.
std::string_view keyOf(std::string_view line)
{
    if (isHeader(line) || isComment(line))
        return {};
    const std::size_t equals = line.find('=');
    return equals == std::string_view::npos ? std::string_view{} : trimmed(line.substr(0, equals));
}

// Surrounding quotes are the file's way to keep blanks at a value's ends.
std::string_view decodedValue(std::string_view line)
{
    // Splits at the first equals sign, so "a=b=c" has the value "b=c".
    std::string_view value = trimmed(line.substr(line.find('=') + 1));
    // The size check keeps a value that is a single quote character from being stripped twice.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value.remove_prefix(1);
        value.remove_suffix(1);
    }
    return value;
}

// Adds quotes where decodedValue would otherwise lose something: blanks at the ends, or a pair of
// quotes that belongs to the value. Of the two pairs then written, reading strips only the outer
// one.
std::string encodedValue(std::string_view value)
{
    const bool quoted = value.size() >= 2 && value.front() == '"' && value.back() == '"';
    if (value != trimmed(value) || quoted)
        return std::string("\"").append(value).append("\"");
    return std::string(value);
}

bool breaksLine(std::string_view text)
{
    // The explicit length of 3 brings the NUL into the set; without it the literal would end
    // before the NUL.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace

IniFile::IniFile(std::filesystem::path fileName) : fileName_(std::move(fileName))
{
    const std::optional<std::string> read = readRegularFile(fileName_, sizeLimit);
    if (!read)
        return;
    std::string_view text = *read;
    // Editors on Windows put a byte order mark first; it is no part of the first line.
    byteOrderMark_ = text.starts_with(byteOrderMark);
    if (byteOrderMark_)
        text.remove_prefix(byteOrderMark.size());
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = text.substr(start, end - start);
        // The first line decides the ending of lines written later; the newline itself is added on
        // saving, so only the carriage return is kept.
        if (start == 0 && line.ends_with('\r'))
            lineEnd_.push_back('\r');
        if (isHeader(line)) {
            sections_.push_back({std::string(headerName(line)), {std::string(line)}, {}, 0});
            // try_emplace keeps the first of several sections with one name; later ones stay in
            // the file but are not found by name.
            byName_.try_emplace(lowered(sections_.back().name), sections_.size() - 1);
        } else if (sections_.empty()) {
            preamble_.emplace_back(line);
        } else {
            addLine(sections_.back(), std::string(line));
        }
        start = end + 1;
    }
}

void IniFile::addLine(Section& section, std::string line)
{
    // The key is a view into line, so it has to be used before line is moved into the section.
    const std::string_view key = keyOf(line);
    if (!key.empty()) {
        // A repeated key is read from its first line, yet lastKey moves on to the repeat, so new
        // keys are inserted after both.
        section.keys.try_emplace(lowered(key), section.lines.size());
        section.lastKey = section.lines.size();
    }
    section.lines.push_back(std::move(line));
}

const IniFile::Section* IniFile::findSection(std::string_view name) const
{
    const auto found = byName_.find(lowered(name));
    return found == byName_.end() ? nullptr : &sections_[found->second];
}

std::string IniFile::ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const
{
    if (const Section* s = findSection(section)) {
        const auto found = s->keys.find(lowered(key));
        if (found != s->keys.end())
            return std::string(decodedValue(s->lines[found->second]));
    }
    return std::string(defaultValue);
}

std::vector<std::string> IniFile::ReadSections() const
{
    std::vector<std::string> names;
    names.reserve(sections_.size());
    for (const Section& s : sections_)
        names.push_back(s.name);
    return names;
}

void IniFile::check(std::string_view section, std::string_view key, std::string_view value) const
{
    const auto refuse = [&](std::string_view what) {
        // A name that breaks the line is shown as a question mark, which keeps the message on one
        // line.
        throw EWriteError(fileName_.string(), std::string(what).append(" of [")
                                                  .append(breaksLine(section) ? "?" : section)
                                                  .append("] ")
                                                  .append(breaksLine(key) ? "?" : key)
                                                  .append(" holds a line break, a NUL or a character that would not read back"));
    };
    if (breaksLine(section) || section.find(']') != std::string_view::npos)
        refuse("the section name");
    // A key with an equals sign would be cut there on reading, and one that looks like a header or
    // a comment would not be read as a key at all.
    if (trimmed(key).empty() || key.find('=') != std::string_view::npos || isHeader(key) || isComment(key) || breaksLine(key))
        refuse("the key");
    if (breaksLine(value))
        refuse("the value");
}

void IniFile::SetString(std::string_view section, std::string_view key, std::string_view value)
{
    check(section, key, value);
    const std::string line = std::string(trimmed(key)).append("=").append(encodedValue(value)).append(lineEnd_);
    const auto found = byName_.find(lowered(section));
    if (found == byName_.end()) {
        std::vector<std::string>& last = sections_.empty() ? preamble_ : sections_.back().lines;
        // One blank line sets the new section apart, unless the text before it already ends in one
        // or there is none.
        if (!last.empty() && !trimmed(last.back()).empty())
            last.push_back(lineEnd_);
        sections_.push_back({std::string(section), {std::string("[").append(section).append("]").append(lineEnd_)}, {}, 0});
        byName_.emplace(lowered(section), sections_.size() - 1);
        addLine(sections_.back(), line);
        return;
    }
    Section& s = sections_[found->second];
    const auto old = s.keys.find(lowered(key));
    if (old != s.keys.end()) {
        // The key keeps the spelling it has in the file.
        std::string& stored = s.lines[old->second];
        // The key has no equals sign of its own, so the first one in line starts the new part:
        // "Name = old" set to "new" becomes "Name=new".
        stored = std::string(trimmed(std::string_view(stored).substr(0, stored.find('=')))).append(line.substr(line.find('=')));
        return;
    }
    // After the last key, before the blank lines and comments that lead to the next section;
    // only lines without keys follow, so no stored key line moves.
    const std::size_t at = s.lastKey + 1;
    // In a section without keys lastKey is 0, the header's index, so the line goes directly below
    // the header.
    s.lines.insert(s.lines.begin() + static_cast<std::ptrdiff_t>(at), line);
    s.keys.emplace(lowered(key), at);
    s.lastKey = at;
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value)
{
    // Checked ahead of SetString, so a refused value does not cost a copy of the whole file.
    check(section, key, value);
    // The copy includes the indexes, so restoring it after a failed save brings lines and look-ups
    // back together.
    IniFile before = *this;
    SetString(section, key, value);
    try {
        UpdateFile();
    } catch (...) {
        *this = std::move(before);
        throw;
    }
}

void IniFile::UpdateFile() const
{
    std::error_code error;
    // A settings file that links elsewhere (kept with other dotfiles) stays a link; the
    // errors then name the file that is written.
    std::filesystem::path target = fileName_;
    if (std::filesystem::is_symlink(fileName_, error)) {
        // A link whose destination does not exist cannot be resolved; the link's own path is used
        // then.
        target = std::filesystem::canonical(fileName_, error);
        if (error)
            target = fileName_;
    }
    // A bare file name has an empty parent path, which stands for the current folder.
    const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();

    std::string text;
    if (byteOrderMark_)
        text.append(byteOrderMark);
    for (const std::string& line : preamble_)
        text.append(line).append("\n");
    for (const Section& s : sections_) {
        for (const std::string& line : s.lines)
            text.append(line).append("\n");
    }

    if (!makePrivateFolder(folder))
        throw EWriteError(fileName_.string(), "its folder cannot be made");
    struct stat old {};
    // An existing file keeps its permission bits, such as 0640; a new one is open to its owner
    // alone.
    const mode_t mode = ::stat(target.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0600;
    replaceFile(target, text, mode);
}

}  // namespace platform
