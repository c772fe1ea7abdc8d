#pragma once
// The main window: a remote pane above a local pane, the pending list below, one TNMFTP.
#include "engine/FtpJob.h"
#include "engine/NMFtp.h"
#include "platform/Charset.h"

#include <QMainWindow>
#include <QStyle>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QButtonGroup;
class QComboBox;
class QLabel;
class QMenu;
class MessageLog;
class QSplitter;
class QueuePane;
class TransferQueue;
class QStatusBar;
class QTimer;
class QToolButton;
class QWidget;
class TDirectoryListBox;
class TDriveComboBox;
class TFileListBox;
class TListBox;
class TListView;

class TForm1 : public QMainWindow {
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // Panes.
    QWidget* Panel1 = nullptr;  // toolbar
    QWidget* Panel2 = nullptr;
    QWidget* Panel3 = nullptr;
    QWidget* Panel4 = nullptr;
    QWidget* Panel5 = nullptr;
    QWidget* Panel6 = nullptr;
    QWidget* Panel7 = nullptr;
    QWidget* Panel8 = nullptr;
    QWidget* Panel9 = nullptr;
    QWidget* Panel10 = nullptr;
    QSplitter* Splitter1 = nullptr;
    QSplitter* Splitter2 = nullptr;
    QSplitter* Splitter3 = nullptr;
    QSplitter* Splitter4 = nullptr;
    // The panes above, the message log below it.
    QSplitter* Splitter5 = nullptr;
    MessageLog* MessageLog1 = nullptr;
    QueuePane* QueuePane1 = nullptr;  // beside the pending list

    // Remote pane.
    QComboBox* ComboBox1 = nullptr;
    QToolButton* BitBtn1 = nullptr;
    TListBox* ListBox1 = nullptr;
    TListView* ListView1 = nullptr;

    // Local pane and pending list.
    TDriveComboBox* DriveComboBox1 = nullptr;
    TDirectoryListBox* DirectoryListBox1 = nullptr;
    TFileListBox* FileListBox1 = nullptr;
    TListBox* ListBox3 = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    class SecurityIndicator* SecurityIcon = nullptr;  // in the status bar: whether the connection is encrypted

    // Toolbar.
    QToolButton* QuickConnectButton = nullptr;
    QToolButton* SiteManagerButton = nullptr;
    QToolButton* DisconnectButton = nullptr;
    QToolButton* DownloadButton = nullptr;
    QToolButton* UploadButton = nullptr;
    QToolButton* AbortButton = nullptr;
    QToolButton* RenameButton = nullptr;
    QToolButton* DeleteButton = nullptr;
    QToolButton* CreateDirButton = nullptr;
    QToolButton* RemoveDirButton = nullptr;
    QToolButton* SpeedButton1 = nullptr;
    QToolButton* SpeedButton2 = nullptr;
    QButtonGroup* ListingStyle = nullptr;

    // Main menu.
    QMenu* FTP1 = nullptr;
    QAction* Connect1 = nullptr;
    QAction* SiteManager1 = nullptr;
    QAction* Disconnect1 = nullptr;
    QAction* N1 = nullptr;
    QAction* Exit1 = nullptr;
    QMenu* Command1 = nullptr;
    QAction* Download1 = nullptr;
    QAction* Upload1 = nullptr;
    QAction* N2 = nullptr;
    QAction* Abort1 = nullptr;
    QAction* N7 = nullptr;
    QAction* Refresh1 = nullptr;  // both panes read again
    QMenu* File1 = nullptr;
    QAction* Rename1 = nullptr;
    QAction* Delete1 = nullptr;
    QMenu* Directory1 = nullptr;
    QAction* Create1 = nullptr;
    QAction* Remove1 = nullptr;
    QAction* Help1 = nullptr;
    QMenu* View1 = nullptr;
    QAction* ShowLog1 = nullptr;  // checkable: the message log shown
    QAction* ShowQueue1 = nullptr;  // checkable: the queue pane shown

    // Popup menus.
    QMenu* PopupMenu1 = nullptr;
    QAction* Create2 = nullptr;
    QAction* Remove2 = nullptr;
    QMenu* PopupMenu2 = nullptr;
    QAction* Download2 = nullptr;
    QAction* N3 = nullptr;
    QAction* Rename2 = nullptr;
    QAction* Delete2 = nullptr;
    QAction* N4 = nullptr;
    QAction* Abort2 = nullptr;
    QMenu* PopupMenu3 = nullptr;
    QAction* Delete3 = nullptr;
    QAction* EmptyAll1 = nullptr;
    QMenu* PopupMenu4 = nullptr;
    QAction* Upload2 = nullptr;
    QAction* N5 = nullptr;
    QAction* Rename3 = nullptr;
    QAction* Delete4 = nullptr;
    QAction* N6 = nullptr;
    QAction* Abort3 = nullptr;
    QAction* N8 = nullptr;
    QAction* N9 = nullptr;
    QAction* RefreshRemote = nullptr;  // on both remote lists' popups
    QAction* RefreshLocal = nullptr;

    TNMFTP* NMFTP1 = nullptr;
    // Milliseconds a server may stay silent in any wait of the window before the connection
    // is given up with an error; applied at each connect. 0: no bound.
    std::int32_t IdleTimeOutMs = 60000;
    // How long the connection may stay without a command before a NOOP keeps it open; 0: never.
    std::chrono::milliseconds KeepAliveInterval{60000};
    QTimer* KeepAliveTimer = nullptr;
    // Beside the status text while the connection the server dropped waits for the next command.
    QLabel* ConnectionNote = nullptr;
    // Files a batch or folder walk moves at once, each over a connection of its own beside the
    // main one, through the transfer queue; 1: one after another over the main connection.
    int Parallel = 4;
    TransferQueue* Queue = nullptr;
    std::string InitialDir;
    std::vector<std::string> FolderStack;
    std::vector<std::string> SitePasswords;
    // The character set of the connection's names, from quick connect or the site; applied at
    // each connect.
    platform::Charset SiteCharset = platform::Charset::automatic;

    // Names between the server, the user and the local disk: a server name as shown; a typed
    // name or a local file's as the server is to get it (raises naming what the set cannot
    // hold); a server name as the local file is called.
    QString serverText(std::string_view bytes) const;
    std::string serverName(std::string_view utf8) const;
    std::string localNameOf(const std::string& remote) const;

    // Frame.
    void FormCreate();
    void FormClose();
    void Exit1Click();
    void About1Click();
    void SpeedButton1Click();
    void SpeedButton2Click();
    void Panel6Resize();
    void Panel7Resize();
    void ShowHideButtons();
    void refreshRemotePane();
    void refreshLocalPane();
    void refreshBothPanes();
    // Toggles the command state only if it is not already the one asked for.
    void enterCommandState(bool connected);

    // Connecting.
    void QuickConnectButtonClick();
    // Quick connect as its fields stand; connects when it is confirmed.
    void OpenQuickConnect();
    void SiteManagerButtonClick();
    void Connect();
    void DisconnectButtonClick();
    void NMFTP1Connect(TComponent* Sender);
    void NMFTP1Disconnect(TComponent* Sender);
    void NMFTP1HostResolved(TComponent* Sender);
    void NMFTP1Status(TComponent* Sender, const std::string& Status);
    void NMFTP1TransactionStart(TComponent* Sender);
    void NMFTP1TransactionStop(TComponent* Sender);
    void NMFTP1ConnectionFailed(TComponent* Sender);
    void NMFTP1InvalidHost(bool& Handled);
    void NMFTP1AuthenticationNeeded(bool& Handled);
    // The server refused TLS that was asked for only where offered: asked, unless the site
    // has the answer kept.
    void NMFTP1Unencrypted(const std::string& Reply, bool& Proceed);
    void NMFTP1UnverifiedCertificate(const platform::TlsCertificate& Certificate, TTrustAnswer& Answer);
    // A command found the connection dropped: it opens again, in the same folder, first.
    void NMFTP1ConnectionRequired(bool& Handled);
    // Connected, or dropped while the window stayed connected, so that a command reconnects.
    bool remoteReachable() const;

    // Remote browser.
    void ListBox1DblClick();
    void BitBtn1Click();
    void ComboBox1Change(int index);
    // Enter in the path history's text: change to the typed path.
    void enterTypedPath();

    // Outcomes.
    void NMFTP1Success(TCmdType Trans_Type);
    void NMFTP1Failure(bool& Handled, TCmdType Trans_Type);
    void NMFTP1UnSupportedFunction(TCmdType Trans_Type);
    void NMFTP1Error(TComponent* Sender, std::uint16_t Errno, const std::string& Errmsg);
    void NMFTP1PacketRecvd(TComponent* Sender);
    void NMFTP1PacketSent(TComponent* Sender);

    // Transfers
public:
    void Download();
    void Upload();
    void DownloadDir();
    void UploadDir();
    bool GetSelFTPFile();
    std::string GetSelFTPDir();
    bool GetSelLocalFile();
    void Delete3Click();
    void EmptyAll1Click();
    void ListBox1MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    void ListBox3MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    void FileListBox1MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    void ListView1DblClick();
    void DownloadButtonClick();
    void FileListBox1DblClick();
    void UploadButtonClick();
    void AbortButtonClick();
    class TransferProgress* Progress = nullptr;  // beside the status text while a file moves
    // Whether a batch or folder walk runs: the pending list and FolderStack are its own then.
    bool batchRunning() const { return batchDepth_ > 0; }
    // Says so and returns true while a batch or walk runs, for a command that would share its lists.
    bool refusedWhileBatchRuns();

private:
    friend class BatchScope;
    int batchDepth_ = 0;
    std::vector<std::string> localTrail_;  // the real local folders a walk came down through
    std::vector<std::string> passedOver_;  // linked local folders a walk did not enter
    void bindTransferHandlers();
    void bindPendingHandlers();
    void disconnectCommand();
    // The overwrite prompt for the local file name, called remoteName on the server, which the
    // target side of direction has already.
    int askOverwrite(const std::string& name, const std::string& remoteName, TJobDirection direction);
    int askReplaceOrSkip(const QString& text);
    // Ends the running batch or walk as a failure reply does, then raises message.
    [[noreturn]] void failTransfers(const std::string& message);
    void requireLocalName(const std::string& name);
    int remoteFileRow(const std::string& name) const;
    // serverName() for a name of the running batch or walk: a refusal ends it.
    std::string remoteNameOf(const std::string& local);
    std::optional<std::int64_t> listedSize(int row) const;
    std::int64_t resumePosition(int row) const;
    // The queue.
    bool queueing() const { return Parallel > 1; }
    void bindQueue();
    // Opens the queue for the main connection's site; gives the current remote folder, the
    // place of the batch's names on the server.
    std::string openQueueHere();
    // remote: the name's bytes on the server, local: in the current local folder.
    void queueFile(TJobDirection direction, const std::string& remoteFolder, const std::string& remote,
                   const std::string& local, bool resume, std::int64_t size);
    // What the queue has of the file a batch is about to hand it. One after another, the next
    // batch would find such a file there already, and ask.
    enum class Queued { None, OnItsWay, Arrived };
    Queued queuedTo(TJobDirection direction, const std::string& remoteFolder, const std::string& remote,
                    const std::string& local) const;
    // The queue moves a batch's or walk's files from the first one handed over; its end waits
    // for the batch's. A batch the user aborted leaves the queue stopped.
    void startQueue() noexcept;
    void batchStartedForQueue();
    void batchEndedForQueue() noexcept;
    bool batchAborted_ = false;
    // Its connections log in as the main one did, with its security, mode and character set.
    void openQueueFor(const std::string& site);
    std::string mainSite() const;
    void offerSavedQueue();
    void queueFinished(bool stopped);
    void ShowQueue1Click(bool shown);
    std::vector<std::string> remoteSubfolders();
    void makeLocalFolder(const std::string& name);
    void enterLocalFolder(const std::string& name);
    bool passOverLinked(const std::string& name);
    void leaveLocalFolder();
    void showLocalFolder();
    void popFolder();
public:
    // End of transfers

    // Drag and drop, rename, delete, folders
public:
    void RenameButtonClick();
    void Rename3Click();
    void DeleteButtonClick();
    void Delete4Click();
    void CreateDirButtonClick();
    void RemoveDirButtonClick();
    // Sender is the target pane, Source the pane the drag comes from, (X, Y) the point in the
    // target's client coordinates.
    void FileListBox1DragOver(QObject* Sender, QObject* Source, int X, int Y, bool& Accept);
    void ListView1DragOver(QObject* Sender, QObject* Source, int X, int Y, bool& Accept);
    void ListBox1DragOver(QObject* Sender, QObject* Source, int X, int Y, bool& Accept);
    void FileListBox1DragDrop(QObject* Sender, QObject* Source, int X, int Y);
    void ListView1DragDrop(QObject* Sender, QObject* Source, int X, int Y);
    void ListBox1DragDrop(QObject* Sender, QObject* Source, int X, int Y);

private:
    void bindFileHandlers();
    void bindDragDrop();
    // End of drag and drop, rename, delete, folders

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    // How long closing waits for the server's answer to QUIT.
    int quitPatienceMs = 3000;

private:
    QToolButton* speedButton(const char* name, int x, const QString& hint, const char* theme,
                             QStyle::StandardPixmap fallback);
    static QAction* item(QMenu* menu, const char* name, const QString& caption, bool enabled);
    static QAction* separator(QMenu* menu, const char* name);
    void disconnectBounded();
    void buildFrame();
    void fitWindow();
    void showFocusedList();
    void buildToolbar();
    void buildMenus();
    void buildPopups();
    void bindKeys();
    void bindEngine();
    void bindIdle();
    void keepAliveTick();
    // In the connected state with the remote pane open, but the connection gone.
    bool dropped() const;
    void noteDrop();
    // Where a reconnect goes back to: the folder the pane shows; empty for the login folder.
    std::string shownFolder() const;
    void enterFolder(const std::string& folder);
    // What the error box adds below an error the window knows more about.
    QString errorNote(const QString& error);
    // Once a data connection could not be made: the other mode to try.
    QString dataConnectionNote();
    // A trusted host showed another certificate: what that means and how to undo the trust.
    static QString certificateNote(const QString& error);
    void bindSecurity();
    // The next connection's encryption, the site-manager row it comes from (-1: quick
    // connect) and whether going on unencrypted was allowed for it before.
    void connectingTo(int siteRow, TFtpSecurity security, bool plainAllowed);
    QString serverPlace() const;
    void followSecurity();
    void ShowLog1Click(bool shown);
    void emptyRemotePane();
    void disableRemotePane();
    // The disconnected command state with the remote pane emptied and disabled.
    void leaveConnectedState();
    void fillRemotePane();
    void setStatus(const QString& text);
    void appendHistory(const std::string& path);
    std::string historyAt(int index) const;

    std::unique_ptr<TComponent> owner_;
    bool statusBarAlive_ = true;
    bool commandsConnected_ = false;  // which command state ShowHideButtons last left
    int siteRow_ = -1;
    bool plainAllowed_ = false;
    bool userCloses_ = false;  // the close under way is the user's, not the server's
    bool enteringFolder_ = false;  // the history names the folder being entered already
    bool walking_ = false;  // a folder walk runs: the server's folder is not the pane's
};

extern TForm1* Form1;
