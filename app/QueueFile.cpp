/*
 * Keeps one site's transfer queue as a text file: a header line, then one line per item with six
 * fields split by tabs. Saving and loading find the file through the same mapping from site text
 * to file name, so both must be given the same site string. Saving escapes the two names, which
 * may hold tabs and line breaks; loading splits a line first and undoes the escapes after, so a
 * name's own tab is not taken for a separator.
 */
#include "app/QueueFile.h"

#include "platform/UserFiles.h"

#include <charconv>
#include <cstdio>
#include <system_error>

namespace {

constexpr std::string_view header = "TOLVEX queue 1";
constexpr std::size_t sizeLimit = 64u << 20;

// A field holds any byte but the tab and line break that frame it.
std::string escaped(const std::string& bytes)
{
    std::string out;
    for (const char c : bytes) {
        // '%' is escaped too, or a name that really contains "%41" would come back as "A". A name
        // "50%" followed by a tab is written as "50%25%09".
        if (c == '%' || c == '\t' || c == '\n' || c == '\r' || c == '\0') {
            char code[4];
            std::snprintf(code, sizeof code, "%%%02X", static_cast<unsigned char>(c));
            out += code;
        } else {
            out += c;
        }
    }
    return out;
}

bool unescaped(std::string_view field, std::string& out)
{
    out.clear();
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '%') {
            out += field[i];
            continue;
        }
        unsigned value = 0;
        // Two digits must follow the '%': for "%4" the test is 2 >= 2, and the field is refused
        // before from_chars could read past its end.
        if (i + 2 >= field.size())
            return false;
        const auto [end, error] = std::from_chars(field.data() + i + 1, field.data() + i + 3, value, 16);
        // from_chars stops at the first character that is no hex digit, so "%4G" ends one short
        // and is refused.
        if (error != std::errc() || end != field.data() + i + 3)
            return false;
        out += static_cast<char>(value);
        i += 2;
    }
    return true;
}

template <typename Number>
bool number(std::string_view text, Number& value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be a number: "12x" leaves end before the 'x' and fails.
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

std::vector<std::string_view> fields(std::string_view line)
{
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t tab = line.find('\t', start);
        // Empty parts are kept, so an item without a time still has six fields and passes the
        // count in parse().
        parts.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos)
            return parts;
        start = tab + 1;
    }
}

// Direction, remote, local, size, time (empty: none), resume.
bool parse(std::string_view line, TJobItem& item)
{
    const std::vector<std::string_view> parts = fields(line);
    if (parts.size() != 6 || (parts[0] != "D" && parts[0] != "U") || (parts[5] != "0" && parts[5] != "1"))
        return false;
    item = TJobItem{};
    item.Direction = parts[0] == "D" ? TJobDirection::Download : TJobDirection::Upload;
    item.Resume = parts[5] == "1";
    if (!unescaped(parts[1], item.Remote) || !unescaped(parts[2], item.Local) || item.Remote.empty() ||
        item.Local.empty() || !number(parts[3], item.Size))
        return false;
    if (!parts[4].empty()) {
        std::time_t time = 0;
        if (!number(parts[4], time))
            return false;
        item.Time = time;
    }
    return true;
}

}  // namespace

std::string queueSite(const std::string& user, const std::string& host, int port)
{
    return user + "@" + host + ":" + std::to_string(port);
}

// The site's text as a file name: letters, digits and a few marks as they are, every other byte
// as %XX, so no site names a path outside the folder.
std::filesystem::path queueFile(const std::string& site)
{
    std::string name = "queue-";
    for (const char c : site) {
        const auto byte = static_cast<unsigned char>(c);
        // A dot at the start or after a '-' becomes %2E, because name ends with '-' at that point:
        // ".x@h:21" gives "queue-%2Ex@h:21". '%' is not among the plain marks, so a site
        // containing "%2F" does not share a file with one containing "/".
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
            c == '@' || c == ':' || c == '-' || c == '_' || (c == '.' && !name.ends_with('-'))) {
            name += c;
        } else {
            char code[4];
            std::snprintf(code, sizeof code, "%%%02X", byte);
            name += code;
        }
    }
    return platform::dataFolder() / name;
}

void saveQueue(const std::string& site, const std::vector<TJobItem>& items)
{
    const std::filesystem::path file = queueFile(site);
    if (items.empty()) {
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
        return;
    }
    std::string text(header);
    text += '\n';
    for (const TJobItem& item : items) {
        text += item.Direction == TJobDirection::Download ? "D\t" : "U\t";
        text += escaped(item.Remote) + '\t' + escaped(item.Local) + '\t' + std::to_string(item.Size) + '\t';
        if (item.Time)
            text += std::to_string(*item.Time);
        text += item.Resume ? "\t1\n" : "\t0\n";
    }
    platform::makePrivateFolder(file.parent_path());
    platform::replaceFile(file, text, 0600);
}

std::vector<TJobItem> loadQueue(const std::string& site)
{
    const std::optional<std::string> text = platform::readRegularFile(queueFile(site), sizeLimit, false);
    std::vector<TJobItem> items;
    if (!text || !std::string_view(*text).starts_with(header))
        return items;
    std::string_view rest(*text);
    rest.remove_prefix(header.size());
    // The header was removed without its line break, so the first line found here is empty and
    // skipped. A last line with no line break is still read: npos makes it take the whole rest.
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        TJobItem item;
        if (!line.empty() && parse(line, item))
            items.push_back(std::move(item));
    }
    return items;
}
