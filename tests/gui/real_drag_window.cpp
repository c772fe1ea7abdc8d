// The window on a real X display, connected to a real FTP server: xdotool moves the mouse to
// drag the remote file onto the local file list, and the file must arrive. Exits 0 when it did.
#include "app/Application.h"
#include "app/QtPump.h"
#include "app/Unit1.h"
#include "app/Unit2.h"
#include "app/Unit3.h"
#include "app/Unit4.h"
#include "app/Unit5.h"
#include "app/controls/TFileListBox.h"
#include "app/controls/TListBox.h"
#include "app/controls/TListView.h"
#include "tests/gui/support/GuiTest.h"
#include "tests/support/RealFtpServer.h"

#include <QDir>
#include <QListView>
#include <QProcess>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>

#include <cstdio>
#include <memory>

namespace {

using tolvex::test::Asked;

const std::string content = "dragged with the mouse\n";

// Counts the drops the local file list's client area receives, before the window handles them.
class DropCounter : public QObject {
public:
    int drops = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        drops += event->type() == QEvent::Drop;
        return false;
    }
};

QString pointArgs(QPoint p) { return QString::number(p.x()) + QLatin1Char(' ') + QString::number(p.y()); }

// Press on the file, move past the drag distance, over the local file list, and let go there;
// each step given time to arrive, as a hand would.
QStringList dragSteps(QPoint from, QPoint to)
{
    const QString script = QStringLiteral(
                               "mousemove --sync %1 sleep 0.3 mousedown 1 sleep 0.3 mousemove %2 sleep 0.2 "
                               "mousemove %3 sleep 0.3 mousemove %4 sleep 0.3 mousemove %5 sleep 0.5 mouseup 1")
                               .arg(pointArgs(from), pointArgs(from + QPoint(6, 2)), pointArgs(from + QPoint(30, 30)),
                                    pointArgs(to), pointArgs(to + QPoint(3, 3)));
    return script.split(QLatin1Char(' '));
}

int fail(const char* why, const tolvex::test::ScriptedPrompts& prompts)
{
    std::fprintf(stderr, "real drag: %s\n", why);
    for (const Asked& a : prompts.asked())
        std::fprintf(stderr, "  asked (%d): %s\n", int(a.kind), a.text.toStdString().c_str());
    if (Form1)
        std::fprintf(stderr, "  status: %s\n", Form1->StatusBar1->currentMessage().toStdString().c_str());
    return 1;
}

int run(const tolvex::test::RealFtpServer& ftp, const tolvex::test::TempDir& local,
        tolvex::test::ScriptedPrompts& prompts)
{
    Form1->show();
    if (!QTest::qWaitForWindowExposed(Form1, 10000))
        return fail("the window never showed", prompts);
    tolvex::test::quickConnect(prompts, ftp.port(), QString(), QString::fromStdString(ftp.user()),
                               QString::fromStdString(ftp.password()));
    if (Form1->ListView1->count() != 1)
        return fail("the remote file is not listed", prompts);
    prompts.answer();  // the download confirmation

    QListView* remote = Form1->ListView1->listView();
    const QPoint from = remote->viewport()->mapToGlobal(remote->visualRect(remote->model()->index(0, 0)).center());
    QWidget* target = Form1->FileListBox1->viewport();
    const QPoint to = target->mapToGlobal(target->rect().center());
    DropCounter counter;
    target->installEventFilter(&counter);
    QProcess mouse;
    mouse.start(QStringLiteral("xdotool"), dragSteps(from, to));
    if (!mouse.waitForStarted(5000))
        return fail("xdotool does not start", prompts);

    const bool arrived = QTest::qWaitFor(
        [&] {
            return local.exists("dragged.txt") && local.read("dragged.txt") == content &&
                   Form1->ListBox3->count() == 0 &&
                   Form1->StatusBar1->currentMessage() == QStringLiteral("Download success");
        },
        30000);
    mouse.waitForFinished(5000);
    if (!arrived)
        return fail("the dragged file was not downloaded", prompts);
    if (counter.drops != 1)
        return fail("the file came, but not by one drop on the local file list", prompts);
    QStringList confirmations;
    for (const Asked& a : prompts.asked())
        if (a.kind == Asked::Confirm)
            confirmations.append(a.text);
    if (confirmations != QStringList{QStringLiteral("Скачать 1 файл(ов)?")} || !prompts.errors().isEmpty())
        return fail("the drop asked or reported something else", prompts);
    QTest::mouseClick(Form1->DisconnectButton, Qt::LeftButton);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    Application app(argc, argv);
    QtPump pump;
    tolvex::test::RealFtpServer ftp;
    ftp.files().write("dragged.txt", content);
    tolvex::test::TempDir local("tolvex-drag");
    QDir::setCurrent(QString::fromStdString(local.path().string()));
    tolvex::test::ScriptedPrompts prompts;
    auto form1 = std::make_unique<TForm1>();
    Form1 = form1.get();
    Form1->Parallel = 1;  // the documented outcome of a drop: "Download success" over the main connection
    Form2 = new TForm2(Form1);
    Form3 = new TForm3(Form1);
    Form4 = new TForm4(Form1);
    Form5 = new TForm5(Form1);
    const int status = run(ftp, local, prompts);
    if (status == 0)
        std::puts("real drag: the file dragged from the remote list was downloaded");
    form1.reset();
    Form1 = nullptr;
    return status;
}
