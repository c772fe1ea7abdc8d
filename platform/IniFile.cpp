#include "platform/IniFile.h"

#include "platform/Exceptions.h"
#include "platform/UserFiles.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

std::string_view trimmed(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool sameName(std::string_view a, std::string_view b)
{
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

bool isHeader(std::string_view line)
{
    return trimmed(line).starts_with('[');
}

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
    std::string_view value = trimmed(line.substr(line.find('=') + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value.remove_prefix(1);
        value.remove_suffix(1);
    }
    return value;
}

std::string encodedValue(std::string_view value)
{
    const bool quoted = value.size() >= 2 && value.front() == '"' && value.back() == '"';
    if (value != trimmed(value) || quoted)
        return std::string("\"").append(value).append("\"");
    return std::string(value);
}

bool breaksLine(std::string_view text)
{
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

}  // namespace

IniFile::IniFile(std::filesystem::path fileName) : fileName_(std::move(fileName))
{
    std::error_code error;
    if (!std::filesystem::exists(fileName_, error))
        return;
    std::ifstream in(fileName_, std::ios::binary);
    if (!in.is_open() || std::filesystem::is_directory(fileName_, error))
        throw EFOpenError(fileName_.string());
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad())
        throw EFOpenError(fileName_.string());
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines_.emplace_back(text, start, end - start);
        start = end + 1;
    }
}

bool IniFile::findSection(std::string_view section, Section& found) const
{
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (!isHeader(lines_[i]) || !sameName(headerName(lines_[i]), section))
            continue;
        found = {i, i};
        for (std::size_t j = i + 1; j < lines_.size() && !isHeader(lines_[j]); ++j) {
            if (!keyOf(lines_[j]).empty())
                found.lastKey = j;
        }
        return true;
    }
    return false;
}

bool IniFile::findKey(const Section& section, std::string_view key, Entry& found) const
{
    for (std::size_t j = section.header + 1; j <= section.lastKey; ++j) {
        if (sameName(keyOf(lines_[j]), key)) {
            found = {j, std::string(decodedValue(lines_[j]))};
            return true;
        }
    }
    return false;
}

std::string IniFile::ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const
{
    Section s;
    Entry e;
    if (findSection(section, s) && findKey(s, key, e))
        return e.value;
    return std::string(defaultValue);
}

std::vector<std::string> IniFile::ReadSections() const
{
    std::vector<std::string> names;
    for (const std::string& line : lines_) {
        if (isHeader(line))
            names.emplace_back(headerName(line));
    }
    return names;
}

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value)
{
    const bool badKey = trimmed(key).empty() || key.find('=') != std::string_view::npos || isHeader(key) || isComment(key);
    if (breaksLine(section) || section.find(']') != std::string_view::npos || breaksLine(key) || badKey || breaksLine(value))
        throw EWriteError(fileName_.string());

    // A file written on Windows keeps its line ends, also on the lines added here.
    const std::string end = !lines_.empty() && lines_.front().ends_with('\r') ? "\r" : "";
    const std::string line = std::string(trimmed(key)).append("=").append(encodedValue(value)).append(end);
    std::vector<std::string> before = lines_;
    Section s;
    Entry e;
    if (!findSection(section, s)) {
        if (!lines_.empty() && !trimmed(lines_.back()).empty())
            lines_.push_back(end);
        lines_.push_back(std::string("[").append(section).append("]").append(end));
        lines_.push_back(line);
    } else if (findKey(s, key, e)) {
        const std::string_view old = lines_[e.line];
        lines_[e.line] = std::string(trimmed(old.substr(0, old.find('=')))).append(line.substr(line.find('=')));
    } else {
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(s.lastKey + 1), line);
    }
    try {
        save();
    } catch (...) {
        lines_ = std::move(before);
        throw;
    }
}

void IniFile::save() const
{
    std::error_code error;
    // A settings file that links elsewhere (kept with other dotfiles) stays a link.
    std::filesystem::path target = std::filesystem::canonical(fileName_, error);
    if (error)
        target = fileName_;
    const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();

    std::string text;
    for (const std::string& line : lines_)
        text.append(line).append("\n");

    if (!makePrivateFolder(folder))
        throw EWriteError(fileName_.string());
    struct stat old {};
    const mode_t mode = ::stat(target.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0600;
    const std::optional<std::filesystem::path> temp = writeAside(folder, target.filename().string(), text, mode, false);
    if (!temp)
        throw EWriteError(fileName_.string());
    if (::rename(temp->c_str(), target.c_str()) != 0) {
        ::unlink(temp->c_str());
        throw EWriteError(fileName_.string());
    }
}

}  // namespace platform
