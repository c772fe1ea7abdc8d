// The toolbar, the main and popup menus, their handlers of this window, and the command states.
#include "app/Unit1.h"

#include "app/MessageLog.h"

#include "app/Icons.h"
#include "app/Named.h"
#include "app/Prompts.h"
#include "app/QtPump.h"
#include "app/Unit4.h"
#include "app/controls/TDirectoryListBox.h"
#include "app/controls/TFileListBox.h"
#include "app/controls/TListBox.h"
#include "app/controls/TListView.h"

#include <QAction>
#include <QButtonGroup>
#include <QComboBox>
#include <QMenu>
#include <QKeySequence>
#include <QMenuBar>
#include <QListView>
#include <QToolButton>
#include <QTreeView>

// Builds one 22 by 22 button of the toolbar on Panel1, with only an icon to show. It starts
// disabled, and that matters: ShowHideButtons flips states instead of setting them, so what a
// button starts with must be its state without a connection.
QToolButton* TForm1::speedButton(const char* name, int x, const QString& text, const char* theme,
                                 QStyle::StandardPixmap fallback)
{
    auto* button = named(new QToolButton(Panel1), name);
    button->setGeometry(x, 3, 22, 22);
    button->setAutoRaise(true);
    button->setIcon(themedIcon(theme, fallback));
    button->setToolTip(text);
    // The button has no text of its own, so assistive tools need the caption given here.
    button->setAccessibleName(text);
    button->setEnabled(false);
    return button;
}

// The x positions step by the button width inside a group (4, 26, 48) and jump between groups (48
// to 96). Panel1, BitBtn1, ListBox1 and ComboBox1 must exist before this runs, since buttons are
// placed on the first and the connects below use the others.
void TForm1::buildToolbar()
{
    QuickConnectButton = speedButton("QuickConnectButton", 4, tr("Быстрый коннект"), "network-connect", QStyle::SP_DriveNetIcon);
    SiteManagerButton = speedButton("SiteManagerButton", 26, tr("Сайт менеджер"), "folder-remote", QStyle::SP_DirLinkIcon);
    DisconnectButton = speedButton("DisconnectButton", 48, tr("Отключиться"), "network-disconnect", QStyle::SP_BrowserStop);
    DownloadButton = speedButton("DownloadButton", 96, tr("Скачать"), "go-down", QStyle::SP_ArrowDown);
    UploadButton = speedButton("UploadButton", 118, tr("Закачать"), "go-up", QStyle::SP_ArrowUp);
    AbortButton = speedButton("AbortButton", 140, tr("Прервать"), "process-stop", QStyle::SP_MediaStop);
    RenameButton = speedButton("RenameButton", 192, tr("Переименовать файл"), "edit-rename", QStyle::SP_FileDialogContentsView);
    DeleteButton = speedButton("DeleteButton", 214, tr("Удалить файл"), "edit-delete", QStyle::SP_TrashIcon);
    CreateDirButton = speedButton("CreateDirButton", 264, tr("Создать папку"), "folder-new", QStyle::SP_FileDialogNewFolder);
    RemoveDirButton = speedButton("RemoveDirButton", 286, tr("Удалить папку"), "user-trash", QStyle::SP_DialogDiscardButton);
    SpeedButton1 = speedButton("SpeedButton1", 352, tr("Короткий листинг"), "view-list-icons", QStyle::SP_FileDialogListView);
    SpeedButton2 = speedButton("SpeedButton2", 374, tr("Длинный листинг"), "view-list-details", QStyle::SP_FileDialogDetailedView);
    // These two start the opposite way to the other ten buttons: they are what the user needs
    // while disconnected, and the first flip in ShowHideButtons disables them as it enables the
    // rest.
    QuickConnectButton->setEnabled(true);
    SiteManagerButton->setEnabled(true);

    // Exactly one pressed; pressing the pressed one changes nothing.
    ListingStyle = new QButtonGroup(this);
    ListingStyle->setExclusive(true);
    for (QToolButton* b : {SpeedButton1, SpeedButton2}) {
        b->setCheckable(true);
        ListingStyle->addButton(b);
    }
    // setChecked does not emit clicked, so this marks the button without running
    // SpeedButton1Click; the style ListView1 starts in has to agree with it.
    SpeedButton1->setChecked(true);

    connect(QuickConnectButton, &QToolButton::clicked, this, &TForm1::QuickConnectButtonClick);
    connect(SiteManagerButton, &QToolButton::clicked, this, &TForm1::SiteManagerButtonClick);
    connect(DisconnectButton, &QToolButton::clicked, this, &TForm1::DisconnectButtonClick);
    connect(SpeedButton1, &QToolButton::clicked, this, &TForm1::SpeedButton1Click);
    connect(SpeedButton2, &QToolButton::clicked, this, &TForm1::SpeedButton2Click);
    connect(BitBtn1, &QToolButton::clicked, this, &TForm1::BitBtn1Click);
    connect(ListBox1, &TListBox::DblClick, this, &TForm1::ListBox1DblClick);
    // activated comes from the user's choice and not from setCurrentIndex, so appendHistory and
    // ComboBox1Change can move the current entry without starting another change of folder.
    connect(ComboBox1, &QComboBox::activated, this, &TForm1::ComboBox1Change);
}

// Adds a named entry at the end of the menu, which owns the action; the order of calls is
// therefore the order on screen. For the actions that ShowHideButtons flips, enabled must be the
// state that holds without a connection.
QAction* TForm1::item(QMenu* menu, const char* name, const QString& caption, bool enabled)
{
    QAction* action = menu->addAction(caption);
    named(action, name);
    action->setEnabled(enabled);
    return action;
}

QAction* TForm1::separator(QMenu* menu, const char* name)
{
    QAction* action = menu->addSeparator();
    named(action, name);
    return action;
}

// The flags passed to item describe the disconnected window: Connect1 and SiteManager1 start
// enabled, while Disconnect1 and the transfer, file and folder commands start disabled. Exit1,
// ShowLog1, ShowQueue1 and Refresh1 are not flipped by ShowHideButtons and so keep their true.
void TForm1::buildMenus()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    FTP1 = named(bar->addMenu(tr("Ф&ТП")), "FTP1");
    Connect1 = item(FTP1, "Connect1", tr("&Быстрый коннект"), true);
    SiteManager1 = item(FTP1, "SiteManager1", tr("&Сайт менеджер"), true);
    Disconnect1 = item(FTP1, "Disconnect1", tr("&Отключиться"), false);
    N1 = separator(FTP1, "N1");
    Exit1 = item(FTP1, "Exit1", tr("&Выйти"), true);
    Command1 = named(bar->addMenu(tr("&Команда")), "Command1");
    Download1 = item(Command1, "Download1", tr("&Скачать"), false);
    Upload1 = item(Command1, "Upload1", tr("&Закачать"), false);
    N2 = separator(Command1, "N2");
    Abort1 = item(Command1, "Abort1", tr("&Прервать"), false);
    File1 = named(bar->addMenu(tr("&Файл")), "File1");
    Rename1 = item(File1, "Rename1", tr("&Переименовать"), false);
    Delete1 = item(File1, "Delete1", tr("&Удалить"), false);
    Directory1 = named(bar->addMenu(tr("&Папка")), "Directory1");
    Create1 = item(Directory1, "Create1", tr("&Создать"), false);
    Remove1 = item(Directory1, "Remove1", tr("&Удалить"), false);
    View1 = named(bar->addMenu(tr("&Вид")), "View1");
    ShowLog1 = item(View1, "ShowLog1", tr("&Журнал сообщений"), true);
    ShowLog1->setCheckable(true);
    ShowQueue1 = item(View1, "ShowQueue1", tr("&Очередь"), true);
    ShowQueue1->setCheckable(true);
    // An action placed straight on the menu bar, not a menu: choosing it triggers About1Click at
    // once.
    Help1 = bar->addAction(tr("&Об авторе"));
    Help1->setObjectName(QStringLiteral("Help1"));

    N7 = separator(Command1, "N7");
    // Stays enabled without a connection, because the local pane can be read again at any time and
    // refreshRemotePane checks for itself whether the server can be asked.
    Refresh1 = item(Command1, "Refresh1", tr("О&бновить"), true);

    connect(Connect1, &QAction::triggered, this, &TForm1::QuickConnectButtonClick);
    connect(SiteManager1, &QAction::triggered, this, &TForm1::SiteManagerButtonClick);
    connect(Disconnect1, &QAction::triggered, this, &TForm1::DisconnectButtonClick);
    connect(Exit1, &QAction::triggered, this, &TForm1::Exit1Click);
    connect(Help1, &QAction::triggered, this, &TForm1::About1Click);
    connect(Refresh1, &QAction::triggered, this, &TForm1::refreshBothPanes);
    // Bound to toggled, not triggered, so that a setChecked from code reaches ShowLog1Click just
    // as the user's click does.
    connect(ShowLog1, &QAction::toggled, this, &TForm1::ShowLog1Click);
}

// Delete3, EmptyAll1, Upload2 and Abort3 start disabled because ShowHideButtons flips them with
// the connection. The items of PopupMenu1 and PopupMenu2 stay enabled; those menus hang on the
// remote panes, which leaveConnectedState disables as a whole.
void TForm1::buildPopups()
{
    PopupMenu1 = named(new QMenu(this), "PopupMenu1");
    Create2 = item(PopupMenu1, "Create2", tr("&Создать"), true);
    Remove2 = item(PopupMenu1, "Remove2", tr("&Удалить"), true);
    PopupMenu2 = named(new QMenu(this), "PopupMenu2");
    Download2 = item(PopupMenu2, "Download2", tr("&Скачать"), true);
    N3 = separator(PopupMenu2, "N3");
    Rename2 = item(PopupMenu2, "Rename2", tr("&Переименовать"), true);
    Delete2 = item(PopupMenu2, "Delete2", tr("&Удалить"), true);
    N4 = separator(PopupMenu2, "N4");
    Abort2 = item(PopupMenu2, "Abort2", tr("П&рервать"), true);
    PopupMenu3 = named(new QMenu(this), "PopupMenu3");
    Delete3 = item(PopupMenu3, "Delete3", tr("&Удалить"), false);
    EmptyAll1 = item(PopupMenu3, "EmptyAll1", tr("&Очистить"), false);
    PopupMenu4 = named(new QMenu(this), "PopupMenu4");
    Upload2 = item(PopupMenu4, "Upload2", tr("&Закачать"), false);
    N5 = separator(PopupMenu4, "N5");
    Rename3 = item(PopupMenu4, "Rename3", tr("&Переименовать"), true);
    Delete4 = item(PopupMenu4, "Delete4", tr("&Удалить"), true);
    N6 = separator(PopupMenu4, "N6");
    Abort3 = item(PopupMenu4, "Abort3", tr("П&рервать"), false);

    // Appended after the documented items: each pane can be read again.
    N8 = separator(PopupMenu1, "N8");
    RefreshRemote = item(PopupMenu1, "RefreshRemote", tr("О&бновить"), true);
    PopupMenu2->addSeparator();
    // The same action sits in both remote popups, so one connect and one enabled state serve the
    // two menus.
    PopupMenu2->addAction(RefreshRemote);
    N9 = separator(PopupMenu4, "N9");
    RefreshLocal = item(PopupMenu4, "RefreshLocal", tr("О&бновить"), true);
    connect(RefreshRemote, &QAction::triggered, this, &TForm1::refreshRemotePane);
    connect(RefreshLocal, &QAction::triggered, this, &TForm1::refreshLocalPane);

    // With the custom policy the widget emits a signal where it would otherwise handle the menu
    // event itself. The menu is the connection's context object, so the connection ends when the
    // menu is destroyed and the lambda cannot use a dead pointer to it.
    auto attach = [](QWidget* owner, QMenu* menu) {
        owner->setContextMenuPolicy(Qt::CustomContextMenu);
        QObject::connect(owner, &QWidget::customContextMenuRequested, menu,
                         [owner, menu](const QPoint& at) { menu->popup(owner->mapToGlobal(at)); });
    };
    attach(ListBox1, PopupMenu1);
    // ListView1 holds two views, one for each listing style, and the popup has to open over
    // whichever is shown.
    attach(ListView1->listView(), PopupMenu2);
    attach(ListView1->reportView(), PopupMenu2);
    attach(ListBox3, PopupMenu3);
    attach(FileListBox1, PopupMenu4);
}

// The usual keys. Del and F2 act on the list that has the focus, through its popup's item; the
// keys of the whole window sit on the main menu's items.
void TForm1::bindKeys()
{
    // With a list given, the shortcut works only while that list or a child of it has the focus,
    // and the action must be added to the list because membership in a popup alone does not put it
    // there. Four actions share Delete and two share F2; with the default window context Qt would
    // find them ambiguous and trigger none. A null list keeps that default, for keys used once.
    const auto key = [](QAction* action, QKeySequence sequence, QWidget* list) {
        action->setShortcut(sequence);
        if (list) {
            action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            list->addAction(action);
        }
    };
    key(Refresh1, QKeySequence(Qt::Key_F5), nullptr);
    key(Exit1, QKeySequence(Qt::CTRL | Qt::Key_Q), nullptr);
    key(Create1, QKeySequence(Qt::Key_F7), nullptr);
    key(ShowLog1, QKeySequence(Qt::Key_F12), nullptr);
    key(Delete2, QKeySequence::Delete, ListView1);
    key(Rename2, QKeySequence(Qt::Key_F2), ListView1);
    key(Remove2, QKeySequence::Delete, ListBox1);
    key(Delete4, QKeySequence::Delete, FileListBox1);
    key(Rename3, QKeySequence(Qt::Key_F2), FileListBox1);
    key(Delete3, QKeySequence::Delete, ListBox3);
}

void TForm1::refreshRemotePane()
{
    // During an operation the pane follows it anyway; a listing now would only be refused.
    if (remoteReachable() && !QtPump::insideEngineWait())
        NMFTP1->List();
}

// Sets the folder to the value it already has, which relies on setDirectory reading the disk again
// even when the path is unchanged.
void TForm1::refreshLocalPane() { DirectoryListBox1->setDirectory(DirectoryListBox1->Directory()); }

void TForm1::refreshBothPanes()
{
    // The local pane goes first, so it is up to date even when the server's listing is skipped or
    // fails.
    refreshLocalPane();
    refreshRemotePane();
}

void TForm1::About1Click() { prompts().showModal(*Form4); }

void TForm1::SpeedButton1Click() { ListView1->setViewStyle(TViewStyle::vsList); }

void TForm1::SpeedButton2Click() { ListView1->setViewStyle(TViewStyle::vsReport); }

// Flips every listed control, so two calls cancel out; call enterCommandState instead, which knows
// whether a flip is due. Code that enables or disables one of these controls elsewhere leaves it
// inverted from the next flip on. Panel1 must be enabled here, because isEnabled answers false for
// a button under a disabled parent.
void TForm1::ShowHideButtons()
{
    for (QWidget* w : {QuickConnectButton, SiteManagerButton, DisconnectButton, DownloadButton, UploadButton,
                       AbortButton, CreateDirButton, RemoveDirButton, DeleteButton, RenameButton, SpeedButton1,
                       SpeedButton2})
        w->setEnabled(!w->isEnabled());
    // A new command that depends on the connection belongs in this list, created enabled if it is
    // for use while disconnected and disabled if it needs a server.
    for (QAction* a : {Connect1, SiteManager1, Disconnect1, Download1, Upload1, Abort1, Rename1, Delete1, Create1,
                       Remove1, Delete3, EmptyAll1, Upload2, Abort3})
        a->setEnabled(!a->isEnabled());
    // Flipped together with the controls, as the record of which state they are in.
    commandsConnected_ = !commandsConnected_;
}

// A disconnect asked for while the connect waits meets the connection's own failure: whichever
// comes second finds the state already set.
void TForm1::enterCommandState(bool connected)
{
    // Asking twice for the same state must do nothing: a second bare flip after a disconnect would
    // enable Disconnect1 again and disable Connect1.
    if (connected != commandsConnected_)
        ShowHideButtons();
}
