// The saved transfer queue of a site: names of any bytes come back as they were, a damaged line
// is left out while the others stay, and no site's name leads out of the data folder.
#include "app/QueueFile.h"
#include "tests/gui/support/GuiTest.h"

#include "platform/UserFiles.h"

#include <gtest/gtest.h>

namespace tolvex::test {
namespace {

// Two tests go through the file on disk under a site's name: one writes it with saveQueue, the
// other by hand to put in lines saveQueue would not be asked for, and both read it with loadQueue.
// The third looks only at the path queueFile gives.
class QueueFileTest : public GuiTest {};

TEST_F(QueueFileTest, NamesOfAnyBytesComeBackAsTheyWere)
{
    std::vector<TJobItem> items(3);
    // Tab and line breaks are also the file's own separators, and "%41" would come back as "A" if
    // the percent sign were not escaped too.
    items[0] = {TJobItemKind::File, TJobDirection::Download, "/a\tb/c\nd%41", "/tmp/x\r\ny", 12345, 1588334400, -1, false};
    items[1] = {TJobItemKind::File, TJobDirection::Upload, "/up/\xff\xfe name", "/home/u/\xff\xfe name", -1, {}, -1, true};
    items[2] = {TJobItemKind::File, TJobDirection::Download, "/%", "/100%", 0, {}, -1, false};
    saveQueue("u@h:21", items);
    const std::vector<TJobItem> back = loadQueue("u@h:21");
    ASSERT_EQ(back.size(), items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(back[i].Direction, items[i].Direction) << i;
        EXPECT_EQ(back[i].Remote, items[i].Remote) << i;
        EXPECT_EQ(back[i].Local, items[i].Local) << i;
        EXPECT_EQ(back[i].Size, items[i].Size) << i;
        EXPECT_EQ(back[i].Time, items[i].Time) << i;
        EXPECT_EQ(back[i].Resume, items[i].Resume) << i;
    }
    // Saving an empty queue removes the file, and loading without one gives an empty list.
    saveQueue("u@h:21", {});
    EXPECT_FALSE(std::filesystem::exists(queueFile("u@h:21")));
    EXPECT_TRUE(loadQueue("u@h:21").empty());
}

TEST_F(QueueFileTest, ADamagedLineIsLeftOutAndTheOthersStay)
{
    const std::string good = "D\t/a\t/l/a\t5\t\t0\n";
    // In order: unknown direction, size not a number, escape cut short, empty remote name, resume
    // flag other than 0 or 1, a seventh field, time not a number.
    const std::string lines[] = {"X\t/a\t/l/a\t5\t\t0", "D\t/a\t/l/a\tfive\t\t0", "D\t/a%4\t/l/a\t5\t\t0",
                                 "D\t\t/l/a\t5\t\t0", "D\t/a\t/l/a\t5\t\t2", "D\t/a\t/l/a\t5\t\t0\textra",
                                 "D\t/a\t/l/a\t5\tnoon\t0"};
    std::string text = "TOLVEX queue 1\n" + good;
    for (const std::string& line : lines)
        text += line + "\n";
    // A good line after the damaged ones shows that reading goes on past them.
    text += good;
    platform::makePrivateFolder(queueFile("s").parent_path());
    platform::replaceFile(queueFile("s"), text, 0600);
    const std::vector<TJobItem> back = loadQueue("s");
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1].Local, "/l/a");
}

TEST_F(QueueFileTest, NoSiteNameLeadsOutOfTheDataFolder)
{
    // The explicit length keeps the zero byte and the "b" after it.
    const std::string sites[] = {"../../etc@h:21", "u/x@h:21", "..", "u@h:21/..", std::string("a\0b", 3)};
    for (const std::string& site : sites) {
        const std::filesystem::path file = queueFile(site);
        EXPECT_EQ(file.parent_path(), platform::dataFolder()) << site;
        EXPECT_EQ(file.filename().string().find('/'), std::string::npos) << site;
        // ".." would pass both checks above and still lead to the parent folder.
        EXPECT_NE(file.filename(), "..") << site;
    }
    // Escaping the slash but not the percent sign would give both sites one file.
    EXPECT_NE(queueFile("a/b"), queueFile("a%2Fb"));
}

}  // namespace
}  // namespace tolvex::test
