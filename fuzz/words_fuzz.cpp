// Command text typed or scripted: split without a crash, and a name escaped for a word comes
// back whole from the splitter.
#include "cli/Words.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using tolvex::cli::Words;

namespace {

void splitAnything(std::string_view text)
{
    try {
        for (const Words& command : tolvex::cli::splitCommands(text))
            if (command.empty())
                std::abort();  // empty commands are left out
    } catch (const tolvex::cli::WordsError&) {
    }
    const tolvex::cli::OpenWord open = tolvex::cli::openWord(text);
    if (open.start > text.size())
        std::abort();
}

// A name holds no line end; "get " + the escaped name must give exactly {"get", name}.
void escapedNameComesBack(std::string_view name, char quote)
{
    if (name.empty() || name.find_first_of("\r\n") != std::string_view::npos)
        return;
    // Completion opens and closes the quote around what it escapes.
    const std::string escaped = tolvex::cli::escapeForWord(name, quote);
    const std::string word = quote ? quote + escaped + quote : escaped;
    std::vector<Words> commands;
    try {
        commands = tolvex::cli::splitCommands("get " + word);
    } catch (const tolvex::cli::WordsError&) {
        std::abort();
    }
    if (commands.size() != 1 || commands[0] != Words{"get", std::string(name)})
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    splitAnything(text);
    for (const char quote : {'\0', '\'', '"'})
        escapedNameComesBack(text, quote);
    return 0;
}
