// tolvex: the two-pane FTP client's window.
#include "app/Application.h"
#include "app/QtPump.h"
#include "app/StartAddress.h"
#include "app/Unit1.h"
#include "app/Unit2.h"
#include "app/Unit3.h"
#include "app/Unit4.h"
#include "app/Unit5.h"
#include "app/WindowState.h"
#include "platform/CoreDumps.h"

#include <QTimer>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr const char* kUsage =
    "Usage: tolvex [ftp://[USER@]HOST[:PORT][/PATH]]\n"
    "Opens the window; with an address, quick connect filled with it.\n"
    "ftps:// is the same over implicit TLS (port 990), ftpes:// with TLS required.\n";

}  // namespace

int main(int argc, char** argv)
{
    platform::forbidCoreDumps();
    // Answered before anything needs a display.
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))
        return std::fputs(kUsage, stdout) < 0;
    // puts returns a negative value when it fails, so the comparison makes the exit status 1 then
    // and 0 otherwise.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0)
        return std::puts("tolvex " TOLVEX_VERSION) < 0;

    Application app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("org.tolvex.Tolvex"));
    const QStringList arguments = QCoreApplication::arguments();  // without Qt's own options
    // The program's name counts as one: a single address makes 2 and passes, two addresses make 3
    // and end with the usage text.
    if (arguments.size() > 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    QtPump pump;
    // Stays 1 when an exception leaves the block below before exec() has returned.
    int status = 1;
    try {
        // Owned inside the try block, so the main window is destroyed while app and pump still
        // exist.
        std::unique_ptr<TForm1> main = std::make_unique<TForm1>();
        Form1 = main.get();
        Form2 = new TForm2(Form1);
        Form3 = new TForm3(Form1);
        Form4 = new TForm4(Form1);
        Form5 = new TForm5(Form1);
        restoreWindowState(*Form1);
        Form1->show();
        // A zero timer fires once the event loop runs, after the window has been shown. Form1 as
        // context drops the call if the window is gone by then, and the address is captured by
        // copy.
        if (arguments.size() > 1)
            QTimer::singleShot(0, Form1, [address = arguments.at(1)] { openStartAddress(*Form1, *Form2, address); });
        status = QApplication::exec();
    } catch (const std::exception& e) {
        Application::showError(e);
    }
    Form2 = nullptr;
    Form3 = nullptr;
    Form4 = nullptr;
    Form5 = nullptr;
    return status;
}
