// tolvex: the two-pane FTP client's window.
#include "app/Application.h"
#include "app/QtPump.h"
#include "app/Unit1.h"
#include "app/Unit2.h"
#include "app/Unit3.h"
#include "app/Unit4.h"
#include "app/Unit5.h"
#include "platform/CoreDumps.h"

#include <memory>

int main(int argc, char** argv)
{
    platform::forbidCoreDumps();
    Application app(argc, argv);
    QtPump pump;
    int status = 1;
    try {
        std::unique_ptr<TForm1> main = std::make_unique<TForm1>();
        Form1 = main.get();
        Form2 = new TForm2(Form1);
        Form3 = new TForm3(Form1);
        Form4 = new TForm4(Form1);
        Form5 = new TForm5(Form1);
        Form1->show();
        status = QApplication::exec();
    } catch (const std::exception& e) {
        Application::showError(e.what());
    }
    Form2 = nullptr;
    Form3 = nullptr;
    Form4 = nullptr;
    Form5 = nullptr;
    return status;
}
