// The window against a real server: log in, download one big file through the window's batch
// into the current folder, then upload it again under another name. Prints one line on stdout:
//   window-transfer: down_s=... up_s=... down_answer_median_ms=... down_answer_worst_ms=...
//                    up_answer_median_ms=... up_answer_worst_ms=... bytes=N
// down_s, up_s: the batch from its start to its end (the listing after it included); answer_*:
// how long an event posted from another thread every 5 ms waited for the window meanwhile.
// --chunk BYTES moves the files in chunks of that size instead of the window's own, so the bench
// can show what the chunk trades between speed and answering; --log shows the message log pane
// all along, as a user watching the commands has it.
#include "app/Application.h"
#include "app/QtPump.h"
#include "app/Unit1.h"
#include "app/Unit3.h"
#include "app/controls/TFileListBox.h"
#include "app/controls/TListBox.h"
#include "bench/BenchOptions.h"
#include "bench/WindowAnswers.h"

#include <QAction>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using Clock = WindowAnswers::Clock;

struct Figures {
    double seconds = 0;
    double medianMs = 0;
    double worstMs = 0;
};

// Runs batch with answers measured, and its figures.
template <typename Batch>
Figures timed(WindowAnswers& answers, Batch batch)
{
    answers.waitsMs.clear();
    answers.measuring = true;
    const Clock::time_point start = Clock::now();
    batch();
    const Clock::time_point end = Clock::now();
    answers.measuring = false;
    return {std::chrono::duration<double>(end - start).count(), answers.medianMs(), answers.worstMs()};
}

}  // namespace

int main(int argc, char** argv)
{
    const auto options = benchOptions(argc, argv, {"--port", "--user", "--password-file", "--file"},
                                      "tolvex_window_transfer_bench --port P --user U --password-file F --file NAME [--chunk BYTES] [--log 1]");
    const std::string file = options.at("--file");
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    Application app(argc, argv);
    QtPump pump;
    TForm1 window;
    Form1 = &window;
    Form3 = new TForm3(&window);
    window.show();
    if (options.count("--log"))
        window.ShowLog1->trigger();
    // The batch over the main connection, one file after another; more at once hand the file
    // to the queue, whose end this does not wait for.
    window.Parallel = 1;
    TNMFTP& ftp = *window.NMFTP1;
    benchLogin(ftp, options);
    if (options.count("--chunk"))
        ftp.ChunkSize = std::atoi(options.at("--chunk").c_str());

    WindowAnswers answers;
    // Uploaded under a name the server does not list, so no overwrite prompt stops it.
    const std::string uploaded = "up-window-" + file;
    int status = 0;
    Figures down, up;
    try {
        window.Connect();
        std::filesystem::remove(file);
        window.ListBox3->add(file);
        down = timed(answers, [&] { window.Download(); });
        std::filesystem::rename(file, uploaded);
        window.ListBox3->add(uploaded);
        up = timed(answers, [&] { window.Upload(); });
    } catch (const std::exception& e) {
        std::fprintf(stderr, "window transfer bench: %s\n", e.what());
        status = 1;
    }
    answers.stop();
    std::error_code ignored;
    const auto bytes = std::filesystem::file_size(uploaded, ignored);
    if (status == 0)
        std::printf("window-transfer: down_s=%.4f up_s=%.4f down_answer_median_ms=%.2f down_answer_worst_ms=%.2f "
                    "up_answer_median_ms=%.2f up_answer_worst_ms=%.2f bytes=%ju\n",
                    down.seconds, up.seconds, down.medianMs, down.worstMs, up.medianMs, up.worstMs, std::uintmax_t(bytes));
    std::filesystem::remove(uploaded, ignored);
    try {
        if (ftp.Connected)
            ftp.Delete(uploaded);
        window.DisconnectButtonClick();
    } catch (const std::exception&) {
        // the figures are out; a refused clean-up changes none of them
    }
    Form3 = nullptr;
    Form1 = nullptr;
    return status;
}
