// Listing lines from a server, LIST or MLSD: whatever arrives, the four lists stay parallel and
// every name is made of the line's own bytes.
#include "engine/FTPDirectoryList.h"
#include "engine/MlsdListing.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// The list is kept across lines, so what one line leaves in it meets the next.
void parseEachLine(std::string_view input, TFTPDirectoryList& list)
{
    std::size_t start = 0;
    // The bound includes the size itself, so empty input still parses one empty line. For "a\nb"
    // the starts are 0 and 2, and 4 ends the loop.
    while (start <= input.size()) {
        const std::size_t end = std::min(input.find('\n', start), input.size());
        const std::string line(input.substr(start, end - start));
        const std::size_t before = list.NameList.size();
        list.ParseLine(line);
        const std::size_t after = list.NameList.size();
        // The difference is unsigned: a list that shrank would wrap to a huge number and abort
        // too.
        if (after - before > 1 || list.SizeList.size() != after || list.DateList.size() != after ||
            list.AttributeList.size() != after)
            std::abort();
        if (list.WordCount < 1 || list.WordCount > TFTPDirectoryList::MaxWords)
            std::abort();
        if (after > before && line.find(list.NameList.back()) == std::string::npos)
            std::abort();
        start = end + 1;
    }
}

}  // namespace

// Both parsers get the same bytes, each with a fresh list.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    TFTPUnixList unixList;
    parseEachLine(input, unixList);
    TFTPMlsdList mlsdList;
    parseEachLine(input, mlsdList);
    return 0;
}
