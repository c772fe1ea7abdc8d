#include "app/Unit1.h"

#include "app/Application.h"
#include "app/Icons.h"
#include "app/Placement.h"
#include "app/Prompts.h"
#include "app/QtPump.h"
#include "app/Unit4.h"
#include "app/controls/TDirectoryListBox.h"
#include "app/controls/TDriveComboBox.h"
#include "app/controls/TFileListBox.h"
#include "app/controls/TListBox.h"
#include "app/controls/TListView.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

TForm1* Form1 = nullptr;

namespace {

template <typename T>
T* named(T* object, const char* name)
{
    object->setObjectName(QString::fromLatin1(name));
    return object;
}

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
    NMFTP1->ProxyPort = 0;
    NMFTP1->TimeOut = 0;
    bindEngine();
    bindTransferHandlers();
    resize(473, 478);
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

    Splitter1 = splitter(Qt::Vertical, "Splitter1");
    outer->addWidget(Splitter1, 1);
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
    Panel8->setFixedHeight(24);
    folders->addWidget(Panel8);
    ComboBox1 = named(new QComboBox(Panel8), "ComboBox1");
    ComboBox1->setEditable(false);
    ComboBox1->setEnabled(false);
    ComboBox1->setAccessibleName(QStringLiteral("История путей"));
    ComboBox1->setGeometry(0, 0, recentFolderWidth - 21, 24);
    Panel10 = panel(Panel8, "Panel10");
    Panel10->setGeometry(recentFolderWidth - 22, 0, 22, 24);
    BitBtn1 = named(new QToolButton(Panel10), "BitBtn1");
    BitBtn1->setGeometry(0, 0, 22, 21);
    BitBtn1->setIcon(themedIcon("go-up", QStyle::SP_FileDialogToParent));
    BitBtn1->setToolTip(QStringLiteral("Вверх"));
    BitBtn1->setAccessibleName(QStringLiteral("Вверх"));
    ListBox1 = named(new TListBox(Panel6), "ListBox1");
    ListBox1->setEnabled(false);
    ListBox1->setDragEnabled(true);
    ListBox1->setAccessibleName(QStringLiteral("Папки сервера"));
    folders->addWidget(ListBox1, 1);
    ListView1 = named(new TListView(Splitter3), "ListView1");
    ListView1->setEnabled(false);
    ListView1->setAccessibleName(QStringLiteral("Файлы сервера"));
    ListView1->listView()->setAccessibleName(QStringLiteral("Файлы сервера"));
    ListView1->reportView()->setAccessibleName(QStringLiteral("Файлы сервера, подробно"));
    for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(ListView1->listView()),
                                    static_cast<QAbstractItemView*>(ListView1->reportView())})
        view->setDragEnabled(true);
    hold(Splitter3, Panel6, ListView1, 0);

    // Local pane: folders above the drive picker, then files.
    Splitter4 = splitIn(Panel5, Qt::Horizontal, "Splitter4");
    Panel7 = panel(Splitter4, "Panel7");
    QVBoxLayout* local = stack(Panel7);
    DirectoryListBox1 = named(new TDirectoryListBox(Panel7), "DirectoryListBox1");
    DirectoryListBox1->setDragEnabled(true);
    DirectoryListBox1->setAccessibleName(QStringLiteral("Локальные папки"));
    local->addWidget(DirectoryListBox1, 1);
    Panel9 = panel(Panel7, "Panel9");
    Panel9->setFixedHeight(23);
    local->addWidget(Panel9);
    DriveComboBox1 = named(new TDriveComboBox(Panel9), "DriveComboBox1");
    DriveComboBox1->setGeometry(0, 0, recentFolderWidth, 23);
    DriveComboBox1->setAccessibleName(QStringLiteral("Диск"));
    FileListBox1 = named(new TFileListBox(Splitter4), "FileListBox1");
    FileListBox1->setDragEnabled(true);
    FileListBox1->setAccessibleName(QStringLiteral("Локальные файлы"));
    hold(Splitter4, Panel7, FileListBox1, 0);
    DirectoryListBox1->setFileList(FileListBox1);
    DirectoryListBox1->setDirectory(QDir::currentPath());
    DriveComboBox1->setDirList(DirectoryListBox1);

    ListBox3 = named(new TListBox(Panel3), "ListBox3");
    ListBox3->setDragEnabled(false);
    ListBox3->setAccessibleName(QStringLiteral("Список к выполнению"));
    ListBox3->setMinimumHeight(1);  // a list's own minimum is twice the pane's 34 pixels
    stack(Panel3)->addWidget(ListBox3);

    StatusBar1 = named(new QStatusBar(this), "StatusBar1");
    StatusBar1->setFixedHeight(20);
    StatusBar1->setSizeGripEnabled(false);
    setStatusBar(StatusBar1);

    Splitter1->setSizes({400, 34});
    Splitter2->setSizes({230, 161});
    Splitter3->setSizes({recentFolderWidth, 278});
    Splitter4->setSizes({recentFolderWidth, 278});
    for (QWidget* w : {Panel6, Panel7, Panel8})
        w->installEventFilter(this);
}

QToolButton* TForm1::speedButton(const char* name, int x, const char* hint, const char* theme,
                                 QStyle::StandardPixmap fallback)
{
    auto* button = named(new QToolButton(Panel1), name);
    const QString text = QString::fromUtf8(hint);
    button->setGeometry(x, 3, 22, 22);
    button->setAutoRaise(true);
    button->setIcon(themedIcon(theme, fallback));
    button->setToolTip(text);
    button->setAccessibleName(text);
    button->setEnabled(false);
    return button;
}

void TForm1::buildToolbar()
{
    QuickConnectButton = speedButton("QuickConnectButton", 4, "Быстрый коннект", "network-connect", QStyle::SP_DriveNetIcon);
    SiteManagerButton = speedButton("SiteManagerButton", 26, "Сайт менеджер", "folder-remote", QStyle::SP_DirLinkIcon);
    DisconnectButton = speedButton("DisconnectButton", 48, "Отключиться", "network-disconnect", QStyle::SP_BrowserStop);
    DownloadButton = speedButton("DownloadButton", 96, "Скачать", "go-down", QStyle::SP_ArrowDown);
    UploadButton = speedButton("UploadButton", 118, "Закачать", "go-up", QStyle::SP_ArrowUp);
    AbortButton = speedButton("AbortButton", 140, "Прервать", "process-stop", QStyle::SP_MediaStop);
    RenameButton = speedButton("RenameButton", 192, "Переименовать файл", "edit-rename", QStyle::SP_FileDialogContentsView);
    DeleteButton = speedButton("DeleteButton", 214, "Удалить файл", "edit-delete", QStyle::SP_TrashIcon);
    CreateDirButton = speedButton("CreateDirButton", 264, "Создать папку", "folder-new", QStyle::SP_FileDialogNewFolder);
    RemoveDirButton = speedButton("RemoveDirButton", 286, "Удалить папку", "user-trash", QStyle::SP_DialogDiscardButton);
    SpeedButton1 = speedButton("SpeedButton1", 352, "Короткий листинг", "view-list-icons", QStyle::SP_FileDialogListView);
    SpeedButton2 = speedButton("SpeedButton2", 374, "Длинный листинг", "view-list-details", QStyle::SP_FileDialogDetailedView);
    QuickConnectButton->setEnabled(true);
    SiteManagerButton->setEnabled(true);

    // Exactly one pressed; pressing the pressed one changes nothing.
    ListingStyle = new QButtonGroup(this);
    ListingStyle->setExclusive(true);
    for (QToolButton* b : {SpeedButton1, SpeedButton2}) {
        b->setCheckable(true);
        ListingStyle->addButton(b);
    }
    SpeedButton1->setChecked(true);

    connect(QuickConnectButton, &QToolButton::clicked, this, &TForm1::QuickConnectButtonClick);
    connect(SiteManagerButton, &QToolButton::clicked, this, &TForm1::SiteManagerButtonClick);
    connect(DisconnectButton, &QToolButton::clicked, this, &TForm1::DisconnectButtonClick);
    connect(SpeedButton1, &QToolButton::clicked, this, &TForm1::SpeedButton1Click);
    connect(SpeedButton2, &QToolButton::clicked, this, &TForm1::SpeedButton2Click);
    connect(BitBtn1, &QToolButton::clicked, this, &TForm1::BitBtn1Click);
    connect(ListBox1, &TListBox::DblClick, this, &TForm1::ListBox1DblClick);
    connect(ComboBox1, &QComboBox::activated, this, &TForm1::ComboBox1Change);
}

QAction* TForm1::item(QMenu* menu, const char* name, const char* caption, bool enabled)
{
    QAction* action = menu->addAction(QString::fromUtf8(caption));
    action->setObjectName(QString::fromLatin1(name));
    action->setEnabled(enabled);
    return action;
}

QAction* TForm1::separator(QMenu* menu, const char* name)
{
    QAction* action = menu->addSeparator();
    action->setObjectName(QString::fromLatin1(name));
    return action;
}

void TForm1::buildMenus()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    FTP1 = named(bar->addMenu(QStringLiteral("ФТП")), "FTP1");
    Connect1 = item(FTP1, "Connect1", "Быстрый коннект", true);
    SiteManager1 = item(FTP1, "SiteManager1", "Сайт менеджер", true);
    Disconnect1 = item(FTP1, "Disconnect1", "Отключиться", false);
    N1 = separator(FTP1, "N1");
    Exit1 = item(FTP1, "Exit1", "Выйти", true);
    Command1 = named(bar->addMenu(QStringLiteral("Команда")), "Command1");
    Download1 = item(Command1, "Download1", "Скачать", false);
    Upload1 = item(Command1, "Upload1", "Закачать", false);
    N2 = separator(Command1, "N2");
    Abort1 = item(Command1, "Abort1", "Прервать", false);
    File1 = named(bar->addMenu(QStringLiteral("Файл")), "File1");
    Rename1 = item(File1, "Rename1", "Переименовать", false);
    Delete1 = item(File1, "Delete1", "Удалить", false);
    Directory1 = named(bar->addMenu(QStringLiteral("Папка")), "Directory1");
    Create1 = item(Directory1, "Create1", "Создать", false);
    Remove1 = item(Directory1, "Remove1", "Удалить", false);
    Help1 = bar->addAction(QStringLiteral("Об авторе"));
    Help1->setObjectName(QStringLiteral("Help1"));

    connect(Connect1, &QAction::triggered, this, &TForm1::QuickConnectButtonClick);
    connect(SiteManager1, &QAction::triggered, this, &TForm1::SiteManagerButtonClick);
    connect(Disconnect1, &QAction::triggered, this, &TForm1::DisconnectButtonClick);
    connect(Exit1, &QAction::triggered, this, &TForm1::Exit1Click);
    connect(Help1, &QAction::triggered, this, &TForm1::About1Click);
}

void TForm1::buildPopups()
{
    PopupMenu1 = named(new QMenu(this), "PopupMenu1");
    Create2 = item(PopupMenu1, "Create2", "Создать", true);
    Remove2 = item(PopupMenu1, "Remove2", "Удалить", true);
    PopupMenu2 = named(new QMenu(this), "PopupMenu2");
    Download2 = item(PopupMenu2, "Download2", "Скачать", true);
    N3 = separator(PopupMenu2, "N3");
    Rename2 = item(PopupMenu2, "Rename2", "Переименовать", true);
    Delete2 = item(PopupMenu2, "Delete2", "Удалить", true);
    N4 = separator(PopupMenu2, "N4");
    Abort2 = item(PopupMenu2, "Abort2", "Прервать", true);
    PopupMenu3 = named(new QMenu(this), "PopupMenu3");
    Delete3 = item(PopupMenu3, "Delete3", "Удалить", false);
    EmptyAll1 = item(PopupMenu3, "EmptyAll1", "Очистить", false);
    PopupMenu4 = named(new QMenu(this), "PopupMenu4");
    Upload2 = item(PopupMenu4, "Upload2", "Закачать", false);
    N5 = separator(PopupMenu4, "N5");
    Rename3 = item(PopupMenu4, "Rename3", "Переименовать", true);
    Delete4 = item(PopupMenu4, "Delete4", "Удалить", true);
    N6 = separator(PopupMenu4, "N6");
    Abort3 = item(PopupMenu4, "Abort3", "Прервать", false);

    auto attach = [](QWidget* owner, QMenu* menu) {
        owner->setContextMenuPolicy(Qt::CustomContextMenu);
        QObject::connect(owner, &QWidget::customContextMenuRequested, menu,
                         [owner, menu](const QPoint& at) { menu->popup(owner->mapToGlobal(at)); });
    };
    attach(ListBox1, PopupMenu1);
    attach(ListView1->listView(), PopupMenu2);
    attach(ListView1->reportView(), PopupMenu2);
    attach(ListBox3, PopupMenu3);
    attach(FileListBox1, PopupMenu4);
}

void TForm1::FormCreate()
{
    FolderStack.clear();
    SitePasswords.clear();
}

void TForm1::FormClose()
{
    if (NMFTP1->Connected)
        disconnectBounded();
    FolderStack.clear();
    SitePasswords.clear();
}

// QUIT waits for its reply; a server that never gives one must not hold the window.
void TForm1::disconnectBounded()
{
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
        Application::setClosing(true);
        NMFTP1->Abort();
        NMFTP1->Cancel();
        QTimer::singleShot(10, this, &QWidget::close);
        return;
    }
    Application::setClosing(false);
    try {
        FormClose();
    } catch (...) {
        event->ignore();  // a refused QUIT keeps the window open; closing again succeeds
        throw;
    }
    event->accept();
}

void TForm1::About1Click() { prompts().showModal(*Form4); }

void TForm1::SpeedButton1Click() { ListView1->setViewStyle(TViewStyle::vsList); }

void TForm1::SpeedButton2Click() { ListView1->setViewStyle(TViewStyle::vsReport); }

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

void TForm1::ShowHideButtons()
{
    for (QWidget* w : {QuickConnectButton, SiteManagerButton, DisconnectButton, DownloadButton, UploadButton,
                       AbortButton, CreateDirButton, RemoveDirButton, DeleteButton, RenameButton, SpeedButton1,
                       SpeedButton2})
        w->setEnabled(!w->isEnabled());
    for (QAction* a : {Connect1, SiteManager1, Disconnect1, Download1, Upload1, Abort1, Rename1, Delete1, Create1,
                       Remove1, Delete3, EmptyAll1, Upload2, Abort3})
        a->setEnabled(!a->isEnabled());
}
