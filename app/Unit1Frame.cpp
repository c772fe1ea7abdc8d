// Building the frame: the panes, their sizes and the rule that keeps the two folder panes equally
// wide; and closing.
#include "app/Unit1.h"

#include "app/MessageLog.h"

#include "app/Application.h"
#include "app/Fit.h"
#include "app/Icons.h"
#include "app/Named.h"
#include "app/PaintPace.h"
#include "app/Placement.h"
#include "app/QtPump.h"
#include "app/QueuePane.h"
#include "app/TransferQueue.h"
#include "app/WindowState.h"
#include "app/controls/TDirectoryListBox.h"
#include "app/controls/TDriveComboBox.h"
#include "app/controls/TFileListBox.h"
#include "app/controls/TListBox.h"
#include "app/controls/TListView.h"
#include "engine/ScopedValue.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenuBar>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

TForm1* Form1 = nullptr;

namespace {

QWidget* panel(QWidget* parent, const char* name) { return named(new QWidget(parent), name); }

QVBoxLayout* stack(QWidget* owner)
{
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

QSplitter* splitter(Qt::Orientation orientation, const char* name)
{
    auto* s = named(new QSplitter(orientation), name);
    s->setHandleWidth(3);
    s->setChildrenCollapsible(false);
    return s;
}

// A splitter filling host; its two panes are added by hold().
QSplitter* splitIn(QWidget* host, Qt::Orientation orientation, const char* name)
{
    QSplitter* s = splitter(orientation, name);
    stack(host)->addWidget(s);
    return s;
}

// The pane at fixedIndex keeps its size when the window grows; the other takes what is left.
void hold(QSplitter* s, QWidget* first, QWidget* second, int fixedIndex)
{
    s->addWidget(first);
    s->addWidget(second);
    s->setStretchFactor(fixedIndex, 0);
    s->setStretchFactor(1 - fixedIndex, 1);
}

// The pane first in the splitter gets width w, the other what remains.
void setPaneWidth(QSplitter* s, int w)
{
    QList<int> sizes = s->sizes();
    if (sizes.size() != 2 || sizes[0] == w)
        return;
    const int total = sizes[0] + sizes[1];
    s->setSizes({w, std::max(0, total - w)});
}

constexpr int recentFolderWidth = 192;

}  // namespace

TForm1::TForm1(QWidget* parent) : QMainWindow(parent), owner_(std::make_unique<TComponent>(nullptr))
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("TOLVEX"));
    new PaintPace(*this);
    buildFrame();
    buildToolbar();
    buildMenus();
    buildPopups();
    bindFileHandlers();
    NMFTP1 = new TNMFTP(owner_.get());
    NMFTP1->Port = 21;
    NMFTP1->ReportLevel = 0;
    NMFTP1->Vendor = fvDetect;
    NMFTP1->ParseList = true;
    NMFTP1->UseFeatures = true;
    NMFTP1->ProxyPort = 0;
    NMFTP1->TimeOut = 0;
    bindEngine();
    bindIdle();
    bindTransferHandlers();
    bindSecurity();
    bindKeys();
    fitWindow();
    centreOnScreen(*this);
    FormCreate();
}

TForm1::~TForm1()
{
    // The engine may still report a closed connection while it goes; the window is gone by then.
    statusBarAlive_ = false;
    owner_.reset();
    if (Form1 == this)
        Form1 = nullptr;
}

void TForm1::buildFrame()
{
    auto* central = named(new QWidget(this), "Central");
    setCentralWidget(central);
    QVBoxLayout* outer = stack(central);

    Panel1 = panel(central, "Panel1");
    Panel1->setFixedHeight(29);
    outer->addWidget(Panel1);

    Splitter5 = splitter(Qt::Vertical, "Splitter5");
    outer->addWidget(Splitter5, 1);
    Splitter1 = splitter(Qt::Vertical, "Splitter1");
    MessageLog1 = new MessageLog;
    MessageLog1->hide();
    hold(Splitter5, Splitter1, MessageLog1, 1);
    Panel2 = panel(Splitter1, "Panel2");
    Panel3 = panel(Splitter1, "Panel3");
    hold(Splitter1, Panel2, Panel3, 1);
    Splitter2 = splitIn(Panel2, Qt::Vertical, "Splitter2");
    Panel4 = panel(Splitter2, "Panel4");
    Panel5 = panel(Splitter2, "Panel5");
    hold(Splitter2, Panel4, Panel5, 1);

    // Remote pane: folders with the path history and the up button, then files.
    Splitter3 = splitIn(Panel4, Qt::Horizontal, "Splitter3");
    Panel6 = panel(Splitter3, "Panel6");
    QVBoxLayout* folders = stack(Panel6);
    Panel8 = panel(Panel6, "Panel8");
    folders->addWidget(Panel8);
    ComboBox1 = named(new QComboBox(Panel8), "ComboBox1");
    // Also takes a typed path; Enter changes to it, and only a folder entered joins the history.
    ComboBox1->setEditable(true);
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    ComboBox1->setCompleter(nullptr);
    ComboBox1->lineEdit()->installEventFilter(this);
    ComboBox1->lineEdit()->setAccessibleName(tr("Путь"));
    ComboBox1->setEnabled(false);
    ComboBox1->setAccessibleName(tr("История путей"));
    // A larger font needs a taller box than the 24 pixels made for a small one.
    const int historyHeight = std::max(24, ComboBox1->sizeHint().height());
    Panel8->setFixedHeight(historyHeight);
    ComboBox1->setGeometry(0, 0, recentFolderWidth - 21, historyHeight);
    Panel10 = panel(Panel8, "Panel10");
    Panel10->setGeometry(recentFolderWidth - 22, 0, 22, historyHeight);
    BitBtn1 = named(new QToolButton(Panel10), "BitBtn1");
    BitBtn1->setGeometry(0, 0, 22, 21);
    BitBtn1->setIcon(themedIcon("go-up", QStyle::SP_FileDialogToParent));
    BitBtn1->setToolTip(tr("Вверх"));
    BitBtn1->setAccessibleName(tr("Вверх"));
    ListBox1 = named(new TListBox(Panel6), "ListBox1");
    ListBox1->setEnabled(false);
    ListBox1->setDragEnabled(true);
    ListBox1->setAccessibleName(tr("Папки сервера"));
    folders->addWidget(ListBox1, 1);
    ListView1 = named(new TListView(Splitter3), "ListView1");
    ListView1->setEnabled(false);
    ListView1->setAccessibleName(tr("Файлы сервера"));
    ListView1->listView()->setAccessibleName(tr("Файлы сервера"));
    ListView1->reportView()->setAccessibleName(tr("Файлы сервера, подробно"));
    for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(ListView1->listView()),
                                    static_cast<QAbstractItemView*>(ListView1->reportView())})
        view->setDragEnabled(true);
    hold(Splitter3, Panel6, ListView1, 0);
    fitColumns(*ListView1->reportView(), *ListView1->reportView()->header(), {70, 50, 80, 60}, 0);

    // Local pane: folders above the drive picker, then files.
    Splitter4 = splitIn(Panel5, Qt::Horizontal, "Splitter4");
    Panel7 = panel(Splitter4, "Panel7");
    QVBoxLayout* local = stack(Panel7);
    DirectoryListBox1 = named(new TDirectoryListBox(Panel7), "DirectoryListBox1");
    DirectoryListBox1->setDragEnabled(true);
    DirectoryListBox1->setAccessibleName(tr("Локальные папки"));
    local->addWidget(DirectoryListBox1, 1);
    Panel9 = panel(Panel7, "Panel9");
    local->addWidget(Panel9);
    DriveComboBox1 = named(new TDriveComboBox(Panel9), "DriveComboBox1");
    const int driveHeight = std::max(23, DriveComboBox1->sizeHint().height());
    Panel9->setFixedHeight(driveHeight);
    DriveComboBox1->setGeometry(0, 0, recentFolderWidth, driveHeight);
    DriveComboBox1->setAccessibleName(tr("Диск"));
    FileListBox1 = named(new TFileListBox(Splitter4), "FileListBox1");
    FileListBox1->setDragEnabled(true);
    FileListBox1->setAccessibleName(tr("Локальные файлы"));
    hold(Splitter4, Panel7, FileListBox1, 0);
    DirectoryListBox1->setFileList(FileListBox1);
    DirectoryListBox1->setDirectory(QDir::currentPath());
    DriveComboBox1->setDirList(DirectoryListBox1);

    ListBox3 = named(new TListBox(Panel3), "ListBox3");
    ListBox3->setDragEnabled(false);
    ListBox3->setAccessibleName(tr("Список к выполнению"));
    ListBox3->setMinimumHeight(1);  // a list's own minimum is twice the pane's 34 pixels
    Queue = new TransferQueue(this);
    QueuePane1 = named(new QueuePane(*Queue, Panel3), "QueuePane1");
    QueuePane1->hide();
    auto* pending = new QHBoxLayout(Panel3);
    pending->setContentsMargins(0, 0, 0, 0);
    pending->setSpacing(3);
    pending->addWidget(ListBox3, 1);
    pending->addWidget(QueuePane1, 3);

    StatusBar1 = named(new QStatusBar(this), "StatusBar1");
    StatusBar1->setMinimumHeight(std::max(20, StatusBar1->fontMetrics().height() + 4));  // its text whole
    StatusBar1->setSizeGripEnabled(false);
    setStatusBar(StatusBar1);

    Splitter1->setSizes({400, 34});
    Splitter2->setSizes({230, 161});
    Splitter3->setSizes({recentFolderWidth, 278});
    Splitter4->setSizes({recentFolderWidth, 278});
    for (QWidget* w : {Panel6, Panel7, Panel8})
        w->installEventFilter(this);
    showFocusedList();
}

void TForm1::ShowLog1Click(bool shown)
{
    MessageLog1->setVisible(shown);
    // Shown for the first time the splitter has no room kept for it: a few lines.
    const int lines = MessageLog1->fontMetrics().lineSpacing();
    if (shown && Splitter5->sizes().value(1) < 3 * lines) {
        const int height = 8 * lines;
        Splitter5->setSizes({std::max(1, Splitter5->height() - height), height});
    }
}

// A selected row looks the same in every list; the border says which one the keys reach.
void TForm1::showFocusedList()
{
    for (QAbstractItemView* list : std::initializer_list<QAbstractItemView*>{ListBox1, ListView1->listView(),
             ListView1->reportView(), DirectoryListBox1, FileListBox1, ListBox3})
        // Not the report's header, which is an item view too.
        list->setStyleSheet(QStringLiteral("QListView, QTreeView { border: 1px solid palette(mid); }"
                                           "QListView:focus, QTreeView:focus { border: 1px solid palette(highlight); }"));
}

// Wide enough for the menu bar and for the long listing's captions beside the folder pane.
void TForm1::fitWindow()
{
    // Room for a listing's usual texts too, so a first long listing needs no scrolling.
    const int report = columnsWidth(*ListView1->reportView(), *ListView1->reportView()->header(),
                                    {"a-typical-name.txt", "1234567890", "Dec 26 05:24", "-rw-r--r--"});
    const int width = std::max({473, menuBar()->sizeHint().width(), recentFolderWidth + Splitter3->handleWidth() + report});
    // The lists would take any height offered; the documented one is enough for them. The user
    // may make the window smaller later, as a saved size may.
    resize(QSize(width, 478).expandedTo(minimumSizeHint()));
}

void TForm1::FormCreate()
{
    FolderStack.clear();
    SitePasswords.clear();
}

void TForm1::FormClose()
{
    Queue->close();
    if (NMFTP1->Connected)
        disconnectBounded();
    FolderStack.clear();
    SitePasswords.clear();
}

// QUIT waits for its reply; a server that never gives one must not hold the window.
void TForm1::disconnectBounded()
{
    const ScopedValue<bool> closing(userCloses_, true);
    QTimer patience;
    patience.setSingleShot(true);
    connect(&patience, &QTimer::timeout, this, [this] { NMFTP1->Cancel(); });
    patience.start(quitPatienceMs);
    try {
        NMFTP1->Disconnect();
    } catch (const EAbortError&) {
        // the connection is closed all the same; nothing is left to report
    }
}

void TForm1::Exit1Click()
{
    // During an operation closing stops it first, and disconnects once it has ended.
    if (!QtPump::insideEngineWait() && NMFTP1->Connected)
        disconnectBounded();
    close();
}

void TForm1::closeEvent(QCloseEvent* event)
{
    if (QtPump::insideEngineWait()) {
        // The operation below this event must unwind first; it is told to stop, and the window
        // closes once it has.
        event->ignore();
        Application::hideErrorsOfStoppedOperations();
        NMFTP1->Abort();  // ends whatever the operation waits for
        QTimer::singleShot(10, this, &QWidget::close);
        return;
    }
    try {
        FormClose();
    } catch (...) {
        event->ignore();  // a refused QUIT keeps the window open; closing again succeeds
        throw;
    }
    saveWindowState(*this);
    event->accept();
}

void TForm1::Panel7Resize()
{
    setPaneWidth(Splitter3, Panel7->width());
    ComboBox1->resize(Panel7->width() - 21, ComboBox1->height());
}

void TForm1::Panel6Resize()
{
    setPaneWidth(Splitter4, Panel6->width());
    DriveComboBox1->resize(Panel6->width(), DriveComboBox1->height());
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && watched == ComboBox1->lineEdit()) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            enterTypedPath();
            return true;
        }
    }
    if (event->type() == QEvent::Resize) {
        if (watched == Panel6)
            Panel6Resize();
        else if (watched == Panel7)
            Panel7Resize();
        else if (watched == Panel8)
            Panel10->move(Panel8->width() - Panel10->width(), 0);
    }
    return QMainWindow::eventFilter(watched, event);
}
