#pragma once
// A settings file in the INI format, read and written one value at a time the way the
// Windows profile functions do it: sections and keys match without regard to case, a value
// is replaced where it stands, a new key goes to the end of its section and a new section to
// the end of the file, and every other line (comments, blank lines, unknown sections) stays.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class IniFile {
public:
    // Reads the file; a missing file is an empty one, an unreadable one raises EFOpenError.
    explicit IniFile(std::filesystem::path fileName);

    const std::filesystem::path& FileName() const { return fileName_; }

    std::string ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const;
    // The names of the sections, in file order.
    std::vector<std::string> ReadSections() const;
    // Writes the whole file at once (a crash leaves the old or the new one, never half),
    // creating its folder when missing; raises EWriteError. A value with a line break
    // would end its line and inject keys, so it is refused the same way.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);

private:
    struct Entry {
        std::size_t line;
        std::string value;
    };
    // Line numbers of a section's header and of its last line that holds a key.
    struct Section {
        std::size_t header;
        std::size_t lastKey;
    };

    bool findSection(std::string_view section, Section& found) const;
    bool findKey(const Section& section, std::string_view key, Entry& found) const;
    void save() const;

    std::filesystem::path fileName_;
    std::vector<std::string> lines_;
};

}  // namespace platform
