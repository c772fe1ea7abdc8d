#pragma once
// A settings file in the INI format, read and written the way the Windows profile functions
// do it: sections and keys match without regard to case, a value is replaced where it
// stands, a new key goes to the end of its section and a new section to the end of the file,
// and every other line (comments, blank lines, unknown sections) stays. Lookups are by name,
// so reading or writing a file of thousands of sections is linear.
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform {

class IniFile {
public:
    // Bigger than any list of sites a person keeps; a file beyond it is damaged or hostile.
    static constexpr std::size_t sizeLimit = 64u << 20;

    // Reads the file; a missing file is an empty one. One that cannot be read, is not a
    // regular file or is larger than sizeLimit raises EFOpenError with the reason.
    explicit IniFile(std::filesystem::path fileName);

    const std::filesystem::path& FileName() const { return fileName_; }

    std::string ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const;
    // The names of the sections, in file order.
    std::vector<std::string> ReadSections() const;
    // Sets the value and writes the file at once (UpdateFile); when that fails the value is
    // forgotten again.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    // Sets the value in memory only. A value with a line break or a NUL would end its line
    // and inject keys, so it is refused with EWriteError, as is a name that would not read back.
    void SetString(std::string_view section, std::string_view key, std::string_view value);
    // Writes the whole file once, so a crash or a full disk leaves the old file or the new
    // one, never half; creates its folder when missing; raises EWriteError with the reason.
    void UpdateFile() const;

private:
    struct Section {
        std::string name;
        // The header first, then every line up to the next header.
        std::vector<std::string> lines;
        // Lower-cased key -> its first line.
        std::unordered_map<std::string, std::size_t> keys;
        std::size_t lastKey = 0;
    };

    const Section* findSection(std::string_view name) const;
    void addLine(Section& section, std::string line);
    void check(std::string_view section, std::string_view key, std::string_view value) const;

    std::filesystem::path fileName_;
    bool byteOrderMark_ = false;
    std::string lineEnd_;
    // The lines before the first section.
    std::vector<std::string> preamble_;
    std::vector<Section> sections_;
    // Lower-cased name -> the first section of that name.
    std::unordered_map<std::string, std::size_t> byName_;
};

}  // namespace platform
