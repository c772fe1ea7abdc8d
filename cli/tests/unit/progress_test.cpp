/*
 * Checks the progress text of a transfer: first the plain formatting of figures, sizes and times,
 * then a Progress object fed with updates. The fixture gives Progress a writer that collects the
 * output in a string and a clock that the test moves by hand, so pacing, rates and times left come
 * out exact without waiting. A test begins a file, moves the clock, reports the bytes reached so
 * far and compares the collected text, control codes included; a folder copy wraps its files in a
 * batch.
 */
#include "cli/Progress.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace tolvex::cli {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

TEST(ProgressLine, ShowsWhatIsKnown)
{
    const std::int64_t mib = 1024 * 1024;
    // The figures are the bytes there now, the full size, the bytes moved by this transfer and the
    // seconds taken. Here 1.5 MiB remain at 1.5 MiB/s, hence 0:01 left.
    EXPECT_EQ(progressLine("f", {3 * mib / 2, 3 * mib, 3 * mib / 2, 1.0}),
              "f  1.5 MiB / 3.0 MiB  50%  1.5 MiB/s  0:01 left");
    // pyftpdlib announces no size: neither percent nor time left.
    EXPECT_EQ(progressLine("f", {2048, 0, 2048, 2.0}), "f  2.0 KiB  1.0 KiB/s");
    // A size smaller than what is there already is no size at all.
    EXPECT_EQ(progressLine("f", {5000, 100, 5000, 0}), "f  4.9 KiB");
    // The rate counts only what this transfer moved, not the resumed part.
    EXPECT_THAT(progressLine("f", {10 * mib, 20 * mib, mib, 1.0}), HasSubstr("50%  1.0 MiB/s  0:10 left"));
}

TEST(ProgressLine, FormatsSizesAndDurations)
{
    EXPECT_EQ(formatBytes(0), "0 B");
    EXPECT_EQ(formatBytes(1023), "1023 B");
    EXPECT_EQ(formatBytes(1024), "1.0 KiB");
    EXPECT_EQ(formatBytes(1536LL * 1024 * 1024), "1.5 GiB");
    // Units stop at TiB: 3 PiB is written as 3072 TiB.
    EXPECT_EQ(formatBytes(3LL << 50), "3072.0 TiB");
    EXPECT_EQ(formatDuration(0), "0:00");
    EXPECT_EQ(formatDuration(61.4), "1:01");
    EXPECT_EQ(formatDuration(3 * 3600 + 62), "3:01:02");
}

class ProgressDisplay : public ::testing::Test {
protected:
    // Both callbacks hold the fixture's address, so a test can change the clock after the Progress
    // has been made.
    Progress make(bool enabled)
    {
        return Progress(enabled, [this](const std::string& text) { drawn += text; }, [this] { return now; });
    }
    // A drawn line starts with one carriage return, so counting those counts the drawings.
    int redraws() const { return static_cast<int>(std::count(drawn.begin(), drawn.end(), '\r')); }

    std::string drawn;
    ProgressClock::time_point now{};
};

TEST_F(ProgressDisplay, RedrawsAtMostTenTimesASecond)
{
    Progress progress = make(true);
    progress.begin("f", 0);
    // The updates come at 1 to 1001 ms. With the first drawing 100 ms after begin, those at 100,
    // 200 and so on up to 1000 ms make ten.
    for (int ms = 0; ms <= 1000; ++ms) {
        now += 1ms;
        progress.update(ms * 1000, 0);
    }
    EXPECT_EQ(redraws(), 10);
    // The last paced drawing showed 999000 bytes. Ending draws once more, so the final 1000000
    // bytes (976.6 KiB) are not lost.
    progress.end(false);
    EXPECT_EQ(redraws(), 11) << "a failed transfer leaves its last count";
    EXPECT_TRUE(drawn.ends_with("\x1b[K\n"));
    EXPECT_THAT(drawn, HasSubstr("f  976.6 KiB"));
}

TEST_F(ProgressDisplay, DisabledOrQuickFailedTransfersDrawNothing)
{
    Progress off = make(false);
    off.begin("f", 0);
    // Five seconds rule out pacing as the reason for the silence: only the disabled flag is left.
    now += 5s;
    off.update(10, 20);
    off.end(true);
    Progress quick = make(true);
    // The clock stands still from begin to end, so no line is on the screen that a failure would
    // have to finish.
    quick.begin("g", 0);
    quick.update(10, 20);
    quick.end(false);
    EXPECT_EQ(drawn, "");
}

TEST_F(ProgressDisplay, ASucceededTransferLeavesItsSummaryInPlaceOfTheLine)
{
    Progress progress = make(true);
    // The file resumes at 1024 and ends at 5120, so the summary counts 4096 bytes over 2 s: 4.0
    // KiB at 2.0 KiB/s.
    progress.begin("f", 1024);
    now += 500ms;
    progress.update(2048, 4096);
    now += 1500ms;
    progress.update(5120, 5120);
    progress.end(true);
    EXPECT_TRUE(drawn.ends_with("\rf  4.0 KiB in 0:02 (2.0 KiB/s)\x1b[K\n")) << drawn;
}

TEST_F(ProgressDisplay, AFolderCopyCountsFilesAndBytesAndSumsUpOnce)
{
    Progress progress = make(true);
    // The batch total of 3000 bytes shows as 2.9 KiB. After "a" has ended with 1000 bytes, 500
    // bytes of "b" bring the count to 1500, shown as 1.5 KiB.
    progress.beginBatch("top", 2, 3000);
    progress.begin("a", 0);
    now += 200ms;
    progress.update(1000, 1000);
    progress.end(true);
    progress.begin("b", 0);
    now += 200ms;
    progress.update(500, 2000);
    EXPECT_THAT(drawn, HasSubstr("[0/2 files, 1000 B / 2.9 KiB] a  1000 B / 1000 B  100%"));
    EXPECT_THAT(drawn, HasSubstr("[1/2 files, 1.5 KiB / 2.9 KiB] b  500 B / 2.0 KiB  25%"));
    progress.update(2000, 2000);
    progress.end(true);
    EXPECT_THAT(drawn, Not(HasSubstr("\n"))) << "no summary of each file";
    progress.endBatch(true);
    // Both files together took 0.4 s: 3000 / 0.4 is 7500 B/s, or 7.3 KiB/s, and the time rounds
    // down to 0:00.
    EXPECT_TRUE(drawn.ends_with("\rtop: 2 files, 2.9 KiB in 0:00 (7.3 KiB/s)\x1b[K\n")) << drawn;
}

TEST_F(ProgressDisplay, AnInterruptedFileOfAFolderCopyIsCountedOnce)
{
    Progress progress = make(true);
    progress.beginBatch("top", 2, 3000);
    progress.begin("a", 0);
    now += 200ms;
    progress.update(1000, 2000);
    drawn.clear();
    // The broken file adds its 1000 bytes to the batch once, not 2000, and is not counted as a
    // finished file.
    progress.end(false);
    EXPECT_EQ(drawn, "\r[0/2 files, 1000 B / 2.9 KiB] a  1000 B / 2.0 KiB  50%  4.9 KiB/s  0:00 left\x1b[K\n");
}

TEST_F(ProgressDisplay, ALongNameIsShortenedInTheMiddleAndTheFiguresStayWhole)
{
    const std::string name = "quarterly-report-of-the-northern-region-" + std::string(17, 'x') + "-end.txt";
    ASSERT_EQ(name.size(), 65u);
    for (const int columns : {80, 60}) {
        // The writer replaces the text instead of appending, so only the latest drawing is kept.
        Progress progress(true, [this](const std::string& text) { drawn = text; }, [this] { return now; },
                          [columns] { return columns; });
        progress.begin(name, 0);
        now += 1s;
        progress.update(1024 * 1024, 4 * 1024 * 1024);
        // Cuts off the leading carriage return and the three bytes of the erase code at the end.
        const std::string line = drawn.substr(1, drawn.size() - 4);
        // The last column stays free. Characters are counted, not bytes, because the ellipsis
        // takes three bytes in UTF-8.
        EXPECT_EQ(characterCount(line), columns - 1) << line;
        EXPECT_TRUE(line.ends_with("  1.0 MiB / 4.0 MiB  25%  1.0 MiB/s  0:03 left")) << line;
        // At 60 columns the figures take 46 of the 59 characters. The 13 left for the name are six
        // from its start, the ellipsis and six from its end.
        EXPECT_TRUE(line.starts_with("quarte")) << line;
        EXPECT_THAT(line, HasSubstr("\u2026")) << line;
        EXPECT_THAT(line, HasSubstr(".txt  ")) << line;
    }
    // Too narrow for the figures and a name: cut at the end, as ever.
    EXPECT_EQ(fitFigures("", name, "1.0 MiB / 4.0 MiB  25%", 20), name.substr(0, 19));
    EXPECT_EQ(shortenMiddle("abcdefghij", 5), "ab\u2026ij");
    EXPECT_EQ(shortenMiddle("отчёт", 5), "отчёт");
    // Three letters remain beside the ellipsis; the odd one goes to the front.
    EXPECT_EQ(shortenMiddle("отчёт-2024", 4), "от\u20264");
}

TEST_F(ProgressDisplay, TheLineFitsTheTerminalAndARezizeRedrawsAtOnce)
{
    int columns = 12;
    // The width is read through a reference, so the later change of columns acts like a resized
    // window.
    Progress progress(true, [this](const std::string& text) { drawn += text; }, [this] { return now; },
                      [&columns] { return columns; });
    progress.begin("отчёт-за-год.txt", 0);
    now += 200ms;
    progress.update(10, 0);
    EXPECT_EQ(drawn, "\rотчёт-за-го\x1b[K") << "11 characters, none cut in half";
    drawn.clear();
    columns = 40;
    // Only 1 ms has passed since the last drawing, so it is the new width that forces this one.
    now += 1ms;
    progress.update(20, 0);
    EXPECT_EQ(drawn, "\rотчёт-за-год.txt  20 B  99 B/s\x1b[K");
}

TEST_F(ProgressDisplay, LeavesTheResumedPartOutOfTheRate)
{
    Progress progress = make(true);
    progress.begin("f", 1000);
    now += 200ms;
    // Only 500 bytes were moved in 0.2 s, which gives 2.4 KiB/s; with the resumed 1000 it would be
    // 7.3. The 1500 bytes left need 0.6 s, rounded to 0:01.
    progress.update(1500, 3000);
    EXPECT_THAT(drawn, HasSubstr("f  1.5 KiB / 2.9 KiB  50%  2.4 KiB/s  0:01 left"));
    EXPECT_THAT(drawn, Not(HasSubstr("\n")));
}

}  // namespace
}  // namespace tolvex::cli
