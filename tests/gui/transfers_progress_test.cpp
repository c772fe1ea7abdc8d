// The progress bar beside the status text: the share of the announced size (or, where the server
// announces none, the listed one), the rate and the time left while a file moves, hidden when no
// transfer runs; it and
// the status texts, as they always were, are redrawn ten times a second at the most.
#include "app/SecurityIndicator.h"
#include "app/TransferProgress.h"
#include "tests/gui/transfers_fixture.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QRegularExpression>
#include <QStatusBar>

namespace tolvex::test {
namespace {

// What the status bar showed at the moment a progress text appeared; taken during the transfer,
// judged after it.
struct Sample {
    QString status;
    bool barShown;
    int value;
    bool rateShown;
    QString rate;
};

// The two downloads differ only in whether the 150 reply carries the size; without it the listing
// is the one source left.
enum class Moving { AnnouncedDownload, UnannouncedDownload, Upload };

struct ProgressCase {
    const char* name;
    Moving moving;
    bool shown;
};

void PrintTo(const ProgressCase& c, std::ostream* out) { *out << c.name; }

class Progress : public TransferTest, public ::testing::WithParamInterface<ProgressCase> {};

// The scripted replies and the expected status texts repeat this number as digits, so they must
// change with it. Sent in pieces of 10'000 bytes 30 ms apart, it makes 30 pieces and lasts about
// 0.9 s, long enough for several redraws.
constexpr std::size_t Size = 300'000;

TEST_P(Progress, FollowsTheFileWhileItsSizeIsKnown)
{
    const ProgressCase& c = GetParam();
    const bool upload = c.moving == Moving::Upload;
    const std::string bytes(Size, 'p');
    local_.write("up.bin", bytes);
    // The file was written behind the list's back, so it must be reread before up.bin can be
    // selected.
    Form1->FileListBox1->Update();
    connected(fileLine("big.bin", Size));
    if (upload) {
        stor("up.bin", fileLine("big.bin", Size));
    } else {
        // Matches the PORT command, whose arguments change from run to run.
        server.expectAny()
            .send("200 PORT ok\r\n")
            .expect("RETR big.bin")
            .send(c.moving == Moving::AnnouncedDownload ? "150 Opening data connection (300000 bytes)\r\n"
                                                        : "150 Opening data connection\r\n")
            .connectData()
            .sendDataSlowly(bytes, 10'000, std::chrono::milliseconds(30))
            .closeData()
            .send("226 Transfer complete\r\n");
        listing(fileLine("big.bin", Size));
    }
    quit();
    start();
    Form1->resize(1000, Form1->height());  // room for the text, the bar and the rate together
    QProgressBar& bar = *Form1->Progress->bar();
    QLabel& rate = *Form1->Progress->rate();
    EXPECT_FALSE(bar.isVisible());
    std::vector<Sample> samples;
    // Only texts of a moving file end this way, so connection and listing messages leave no
    // sample. The widgets are read inside the signal, which requires the bar to be up to date by
    // the time its text appears.
    QObject::connect(Form1->StatusBar1, &QStatusBar::messageChanged, Form1, [&](const QString& text) {
        if (text.endsWith(QStringLiteral(" received")) || text.endsWith(QStringLiteral(" sent")))
            samples.push_back({text, bar.isVisible(), bar.value(), rate.isVisible(), rate.text()});
    });
    int redraws = 0;
    // Read while the bar is being redrawn, the counters it was drawn from are the ones at hand.
    QObject::connect(&bar, &QProgressBar::valueChanged, Form1, [&redraws](int value) {
        ++redraws;
        const TNMFTP& ftp = *Form1->NMFTP1;
        // One check serves both directions by taking the larger counter. The share is cut, not
        // rounded: 10'000 of 300'000 bytes give 3.
        const std::int64_t done = std::max(ftp.BytesRecvd(), ftp.BytesSent());
        EXPECT_EQ(value, int(done * 100 / std::int64_t(Size))) << done << " bytes done";
    });
    prompts_->answer();
    // Started before the click and read after the relisting, so it covers the whole time in which
    // redraws can happen.
    QElapsedTimer clock;
    clock.start();
    if (upload) {
        select(*Form1->FileListBox1, {"up.bin"});
        asEvent([] { Form1->UploadButtonClick(); });
    } else {
        select(*Form1->ListView1, {"big.bin"});
        asEvent([] { Form1->DownloadButtonClick(); });
    }
    const qint64 elapsed = clock.elapsed();

    // Without a sample the loop below would pass having checked nothing.
    ASSERT_FALSE(samples.empty());
    // The total is required even where the reply announced none, which shows that the listed size
    // was used.
    const QRegularExpression status(upload ? QStringLiteral("^\\d+ bytes of 300000 sent$")
                                           : QStringLiteral("^\\d+ bytes of 300000 received$"));
    const QRegularExpression rateText(QStringLiteral("^(\\d+(?:\\.\\d)?) (КБ|МБ)/с, осталось (\\d+):(\\d\\d)$"));
    int last = 0;
    bool rateSeen = false;
    for (const Sample& s : samples) {
        EXPECT_TRUE(status.match(s.status).hasMatch()) << s.status.toStdString();
        EXPECT_EQ(s.barShown, c.shown) << s.status.toStdString();
        if (!c.shown) {
            EXPECT_FALSE(s.rateShown);
            continue;
        }
        // Equal values are allowed, as two texts may fall within the same percent; going back is
        // not.
        EXPECT_GE(s.value, last);
        last = s.value;
        // The rate may be missing from some samples, so its figures are checked only where it
        // shows.
        if (s.rateShown) {
            rateSeen = true;
            const QRegularExpressionMatch figures = rateText.match(s.rate);
            ASSERT_TRUE(figures.hasMatch()) << s.rate.toStdString();
            // The time left is what is left at the rate shown; the text may be one redraw old,
            // and both figures are rounded, hence the second's grace.
            const double perSecond = figures.captured(1).toDouble() * (figures.captured(2) == QStringLiteral("МБ") ? 1e6 : 1e3);
            const int left = figures.captured(3).toInt() * 60 + figures.captured(4).toInt();
            const double bytesLeft = double(Size) - s.status.section(QLatin1Char(' '), 0, 0).toDouble();
            // With 100'000 bytes received at 333 КБ/с, 200'000 / 333'000 is 0.6 s, so both 0:00
            // and 0:01 pass.
            EXPECT_NEAR(left, bytesLeft / perSecond, 1.0) << s.rate.toStdString() << " with " << bytesLeft << " bytes left";
        }
    }
    // Only the downloads are paced by the script; an upload may be over before a rate can be
    // worked out.
    if (!upload) {
        EXPECT_TRUE(rateSeen);
        EXPECT_GT(last, 0);
        EXPECT_LT(last, 100);
    }
    // With RedrawMs at 100, a run of 950 ms allows 9 + 2 = 11 changes, while a bar redrawn for
    // each of the 30 pieces would make about 30. The spare two cover the part interval lost in the
    // division and a redraw at the very start.
    EXPECT_LE(redraws, elapsed / TransferProgress::RedrawMs + 2);
    EXPECT_LE(qint64(samples.size()), elapsed / TransferProgress::RedrawMs + 2);
    EXPECT_FALSE(bar.isVisible());
    EXPECT_FALSE(rate.isVisible());
    EXPECT_TRUE(prompts_->errors().isEmpty()) << prompts_->errors().join(' ').toStdString();
    disconnectAndCheckScript();
}

INSTANTIATE_TEST_SUITE_P(Cases, Progress,
                         ::testing::Values(ProgressCase{"AnAnnouncedDownload", Moving::AnnouncedDownload, true},
                                           ProgressCase{"ADownloadWhoseSizeOnlyTheListingGives", Moving::UnannouncedDownload, true},
                                           ProgressCase{"AnUpload", Moving::Upload, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// rateFits says whether the rate is seen at least once during the transfer or not at all.
struct WidthCase {
    const char* name;
    int windowWidth;
    bool rateFits;
};

void PrintTo(const WidthCase& c, std::ostream* out) { *out << c.name; }

class ProgressBeside : public TransferTest, public ::testing::WithParamInterface<WidthCase> {};

// Whatever the window's width, the bar and the rate take only the room the status text leaves:
// the rate gives way first, then the bar.
TEST_P(ProgressBeside, TheStatusTextNeverHidesBehindTheBar)
{
    const WidthCase& c = GetParam();
    const std::string bytes(Size, 'p');
    connected(fileLine("big.bin", Size));
    server.expectAny()
        .send("200 PORT ok\r\n")
        .expect("RETR big.bin")
        .send("150 Opening data connection (300000 bytes)\r\n")
        .connectData()
        .sendDataSlowly(bytes, 10'000, std::chrono::milliseconds(30))
        .closeData()
        .send("226 Transfer complete\r\n");
    listing(fileLine("big.bin", Size));
    quit();
    start();
    // Set before the transfer, so every progress text is laid out at this width.
    Form1->resize(c.windowWidth, Form1->height());
    QStatusBar& status = *Form1->StatusBar1;
    QProgressBar& bar = *Form1->Progress->bar();
    QLabel& rate = *Form1->Progress->rate();
    bool barSeen = false;
    bool rateSeen = false;
    QObject::connect(&status, &QStatusBar::messageChanged, Form1, [&](const QString& text) {
        if (!text.endsWith(QStringLiteral(" received")))
            return;
        int used = status.fontMetrics().horizontalAdvance(text);
        // Asks whether the widget is shown within the status bar, whatever the state of the window
        // around it.
        if (bar.isVisibleTo(&status))
            used += bar.width();
        if (rate.isVisibleTo(&status))
            used += rate.sizeHint().width();
        // The padlock beside them shows while connected, encrypted or not.
        EXPECT_TRUE(Form1->SecurityIcon->isVisibleTo(&status));
        used += Form1->SecurityIcon->width();
        // In a 400-pixel bar, a text of 200, a bar of 100 and a padlock of 20 fit; a rate of 150
        // more would make 470, so it has to be hidden.
        EXPECT_LE(used, status.width()) << text.toStdString() << " beside " << rate.text().toStdString();
        barSeen = barSeen || bar.isVisibleTo(&status);
        rateSeen = rateSeen || rate.isVisibleTo(&status);
    });
    select(*Form1->ListView1, {"big.bin"});
    prompts_->answer();
    asEvent([] { Form1->DownloadButtonClick(); });

    // Guards against passing the width check by hiding everything: the bar must appear even in the
    // narrow window.
    EXPECT_TRUE(barSeen);
    // Works both ways: at 400 pixels one sighting of the rate fails the test, at 1000 the lack of
    // any does.
    EXPECT_EQ(rateSeen, c.rateFits);
    EXPECT_TRUE(prompts_->errors().isEmpty()) << prompts_->errors().join(' ').toStdString();
    disconnectAndCheckScript();
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgressBeside,
                         ::testing::Values(WidthCase{"InANarrowWindow", 400, false},
                                           WidthCase{"InAWideWindow", 1000, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolvex::test
