// The window's folder walk against a real server: log in, then download the server's folder
// --folder into the current folder, or upload the current folder's --folder into a new server
// folder --into. The walk moves its files as the window's Parallel setting (window.ini, read
// at start as the window reads it) says. Prints one line on stdout:
//   window-tree: seconds=... parallel=N
// seconds: from the login to the last file's arrival (the queue's end, when files move at once).
// Anything the window would have asked or shown in a box goes to stderr and fails the run.
#include "app/Application.h"
#include "app/Prompts.h"
#include "app/QtPump.h"
#include "app/TransferQueue.h"
#include "app/Unit1.h"
#include "app/Unit3.h"
#include "app/WindowState.h"
#include "app/controls/TDirectoryListBox.h"
#include "bench/BenchOptions.h"

#include <QDialog>
#include <QEventLoop>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// A walk of the bench asks nothing: a question means something went wrong.
class NoQuestions : public Prompts {
public:
    void message(const QString& text) override { said(text); }
    bool confirm(const QString& text) override { return said(text), false; }
    std::optional<QString> inputBox(const QString&, const QString& prompt, const QString&) override
    {
        return said(prompt), std::nullopt;
    }
    std::optional<QString> passwordBox(const QString&, const QString& prompt) override { return said(prompt), std::nullopt; }
    int showModal(QDialog& dialog) override { return said(dialog.windowTitle()), QDialog::Rejected; }
    void error(const QString& text) override { said(text); }

    bool asked = false;

private:
    void said(const QString& text)
    {
        asked = true;
        std::fprintf(stderr, "window tree bench: %s\n", text.toStdString().c_str());
    }
};

// Until the queue has moved what the walk handed it; at once when the walk moved it all itself.
void waitForTheQueue(TForm1& window)
{
    const TFtpJob* job = window.Queue->job();
    if (!job || !job->Running())
        return;
    QEventLoop loop;
    QObject::connect(window.Queue, &TransferQueue::finished, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace

int main(int argc, char** argv)
{
    const auto options =
        benchOptions(argc, argv, {"--port", "--user", "--password-file", "--direction", "--folder"},
                     "tolvex_window_tree_bench --port P --user U --password-file F --direction download|upload "
                     "--folder NAME [--into SERVER-FOLDER]");
    const std::string direction = options.at("--direction");
    const std::string folder = options.at("--folder");
    if ((direction != "download" && direction != "upload") || (direction == "upload" && !options.count("--into"))) {
        std::fprintf(stderr, "window tree bench: --direction download, or upload with --into\n");
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    Application app(argc, argv);
    QtPump pump;
    NoQuestions answers;
    setPrompts(&answers);
    TForm1 window;
    Form1 = &window;
    Form3 = new TForm3(&window);
    restoreWindowState(window);
    window.show();
    TNMFTP& ftp = *window.NMFTP1;
    benchLogin(ftp, options);
    ftp.Passive = false;

    int status = 0;
    double seconds = 0;
    try {
        const auto start = std::chrono::steady_clock::now();
        window.Connect();
        if (direction == "download") {
            window.FolderStack = {folder};
            window.DownloadDir();
        } else {
            const std::string into = options.at("--into");
            ftp.MakeDir(into);
            ftp.ChangeDir(into);
            ftp.List();
            // As a drop of the folder does: it is opened before the walk.
            window.DirectoryListBox1->setDirectory(QString::fromStdString((std::filesystem::current_path() / folder).string()));
            window.FolderStack = {folder};
            window.UploadDir();
        }
        waitForTheQueue(window);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "window tree bench: %s\n", e.what());
        status = 1;
    }
    if (answers.asked)
        status = 1;
    if (status == 0)
        std::printf("window-tree: seconds=%.4f parallel=%d\n", seconds, window.Parallel);
    try {
        if (ftp.Connected)
            window.DisconnectButtonClick();
    } catch (const std::exception&) {
        // the figure is out; a refused goodbye changes nothing
    }
    setPrompts(nullptr);
    Form3 = nullptr;
    Form1 = nullptr;
    return status;
}
