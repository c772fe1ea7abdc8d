// The window against a real server: log in, open a big folder, and time its listing through the
// window. Prints one line on stdout:
//   window: whole_s=... list_s=... fill_paint_s=... answer_median_ms=... answer_worst_ms=... answers=N rows=N
// whole_s: start to the panes painted; list_s: the listing's data starting to the panes painted; fill_paint_s:
// the listing's end (its success) to the panes painted; answer_*: how long an event posted from
// another thread waited for the window while the listing's data arrived.
#include "app/Application.h"
#include "app/QtPump.h"
#include "app/Unit1.h"
#include "app/Unit2.h"
#include "app/controls/TListBox.h"
#include "app/controls/TListView.h"
#include "bench/BenchOptions.h"
#include "bench/WindowAnswers.h"

#include <QAbstractItemView>
#include <QEvent>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using Clock = WindowAnswers::Clock;

double seconds(Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double>(to - from).count(); }

// Paints of a view after the pane was filled.
class PaintWatch : public QObject {
public:
    bool armed = false;
    Clock::time_point painted{};

    bool eventFilter(QObject*, QEvent* e) override
    {
        if (armed && e->type() == QEvent::Paint && painted == Clock::time_point{})
            painted = Clock::now();
        return false;
    }
};

}  // namespace

int main(int argc, char** argv)
{
    const Clock::time_point start = Clock::now();
    const auto options = benchOptions(argc, argv, {"--port", "--user", "--password-file", "--folder"},
                                      "tolvex_window_bench --port P --user U --password-file F --folder NAME");
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    Application app(argc, argv);
    QtPump pump;
    TForm1 window;
    Form1 = &window;
    Form2 = new TForm2(&window);
    window.show();

    TNMFTP& ftp = *window.NMFTP1;
    benchLogin(ftp, options);
    window.InitialDir = options.at("--folder");

    WindowAnswers answers;
    PaintWatch paints;
    window.ListView1->view()->viewport()->installEventFilter(&paints);
    Clock::time_point listCalled{}, listEnded{};
    ftp.OnTransactionStart = [&](TComponent* s) {
        if (listCalled == Clock::time_point{})
            listCalled = Clock::now();
        answers.measuring = true;
        window.NMFTP1TransactionStart(s);
    };
    ftp.OnTransactionStop = [&](TComponent* s) {
        answers.measuring = false;
        window.NMFTP1TransactionStop(s);
    };
    ftp.OnSuccess = [&](TCmdType type) {
        if (type == ctList) {
            listEnded = Clock::now();
            paints.armed = true;
        }
        window.NMFTP1Success(type);
    };

    int status = 0;
    try {
        window.Connect();
        while (paints.painted == Clock::time_point{})
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "window bench: %s\n", e.what());
        status = 1;
    }
    answers.stop();
    if (status == 0) {
        const double median = answers.medianMs();
        const double worst = answers.worstMs();
        std::printf("window: whole_s=%.4f list_s=%.4f fill_paint_s=%.4f answer_median_ms=%.2f answer_worst_ms=%.2f "
                    "answers=%zu rows=%d\n",
                    seconds(start, paints.painted), seconds(listCalled, paints.painted),
                    seconds(listEnded, paints.painted), median, worst, answers.waitsMs.size(),
                    window.ListView1->count() + window.ListBox1->count());
    }
    try {
        window.DisconnectButtonClick();
    } catch (const std::exception&) {
        // the figures are out; a refused QUIT changes none of them
    }
    Form2 = nullptr;
    Form1 = nullptr;
    return status;
}
