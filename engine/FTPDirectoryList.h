#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Turns LIST reply lines into four parallel lists. Names are raw server bytes
// (UTF-8, CP1251, ...) and are never decoded.
class TFTPDirectoryList {
public:
    static constexpr int32_t MaxWords = 25;
    static constexpr std::size_t MaxWordLength = 255;

    // One entry per accepted line in each list, in line order, duplicates kept.
    std::vector<std::string> AttributeList, NameList, DateList, SizeList;
    // Words[1..WordCount] of the last split line; Words[0] is unused.
    std::array<std::string, MaxWords + 1> Words;
    int32_t WordCount = 0;

    TFTPDirectoryList() = default;
    virtual ~TFTPDirectoryList() = default;

    void Clear();
    // The base class only splits; subclasses know a listing format.
    virtual void ParseLine(const std::string& line);

protected:
    // One entry, the same index in each of the four lists.
    void AddEntry(std::string attribute, std::string size, std::string date, std::string name);

    // Only the space (32) separates, a run of spaces counts once. A word keeps
    // its first MaxWordLength bytes. A line of more than MaxWords words keeps
    // its first word and its last MaxWords - 1 words, so Words[WordCount] is
    // always the last word of the line.
    void SplitWords(const std::string& line);
};

// "ls -l" style listings as sent by Unix servers. Windows servers' default lines are
// told apart by their shape, since such a server's SYST may claim anything.
class TFTPUnixList : public TFTPDirectoryList {
public:
    void ParseLine(const std::string& line) override;
};
