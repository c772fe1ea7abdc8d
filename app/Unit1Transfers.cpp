#include "app/Unit1.h"

#include "app/Application.h"
#include "app/BatchScope.h"
#include "app/Display.h"
#include "app/Prompts.h"
#include "app/QtPump.h"
#include "app/TransferProgress.h"
#include "app/TransferQueue.h"
#include "app/Unit3.h"
#include "app/controls/TFileListBox.h"
#include "app/controls/TListBox.h"
#include "app/controls/TListView.h"
#include "engine/SafeName.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum class LocalKind { Free, File, Link, Folder };

// What the local folder holds under name, looked at without following a link; a hidden file
// counts too. size is the file's size.
LocalKind localKind(const std::string& name, std::int64_t& size)
{
    struct stat st {};
    if (::lstat(name.c_str(), &st) != 0)
        return LocalKind::Free;
    if (S_ISLNK(st.st_mode))
        return LocalKind::Link;
    if (S_ISDIR(st.st_mode))
        return LocalKind::Folder;
    size = st.st_size;
    return LocalKind::File;
}

// The size a transfer is shown against while the server announces none.
class ExpectedSize {
public:
    ExpectedSize(TransferProgress& progress, std::int64_t bytes) : progress_(progress) { progress_.expect(bytes); }
    ~ExpectedSize() { progress_.expect(0); }
    ExpectedSize(const ExpectedSize&) = delete;
    ExpectedSize& operator=(const ExpectedSize&) = delete;

private:
    TransferProgress& progress_;
};


}  // namespace

void TForm1::bindTransferHandlers()
{
    connect(DownloadButton, &QToolButton::clicked, this, &TForm1::DownloadButtonClick);
    connect(UploadButton, &QToolButton::clicked, this, &TForm1::UploadButtonClick);
    connect(AbortButton, &QToolButton::clicked, this, &TForm1::AbortButtonClick);
    for (QAction* a : {Download1, Download2})
        connect(a, &QAction::triggered, this, &TForm1::DownloadButtonClick);
    for (QAction* a : {Upload1, Upload2})
        connect(a, &QAction::triggered, this, &TForm1::UploadButtonClick);
    for (QAction* a : {Abort1, Abort2, Abort3})
        connect(a, &QAction::triggered, this, &TForm1::AbortButtonClick);
    connect(ListView1, &TListView::DblClick, this, &TForm1::ListView1DblClick);
    connect(FileListBox1, &TFileListBox::DblClick, this, &TForm1::FileListBox1DblClick);
    // The engine refuses a disconnect while it waits inside a transfer; the command stops the
    // transfer first.
    disconnect(DisconnectButton, &QToolButton::clicked, this, &TForm1::DisconnectButtonClick);
    disconnect(Disconnect1, &QAction::triggered, this, &TForm1::DisconnectButtonClick);
    connect(DisconnectButton, &QToolButton::clicked, this, &TForm1::disconnectCommand);
    connect(Disconnect1, &QAction::triggered, this, &TForm1::disconnectCommand);
    bindPendingHandlers();
    bindQueue();

    // A chunk is what one turn of the pump moves. At 16 KiB the turns held a 1 GiB transfer to
    // three quarters of the command line's speed, and so did 128 KiB on a busy machine; 512 KiB
    // brings it near, while the window answers as soon as at 128 KiB. At 1 MiB, the command
    // line's, a busy machine kept the window's events waiting three times as long.
    NMFTP1->ChunkSize = 1 << 19;
    Progress = new TransferProgress(*StatusBar1, *NMFTP1, this);
    auto started = std::move(NMFTP1->OnTransactionStart);
    NMFTP1->OnTransactionStart = [this, started](TComponent* sender) {
        if (started)
            started(sender);
        Progress->start();
    };
    auto stopped = std::move(NMFTP1->OnTransactionStop);
    NMFTP1->OnTransactionStop = [this, stopped](TComponent* sender) {
        Progress->stop();
        if (stopped)
            stopped(sender);
    };
    for (TNotifyEvent* packet : {&NMFTP1->OnPacketRecvd, &NMFTP1->OnPacketSent})
        *packet = [this, shown = std::move(*packet)](TComponent* sender) {
            if (shown && Progress->due())
                shown(sender);
        };
}

void TForm1::disconnectCommand()
{
    // What the queue has not moved is kept for the next connection to this server.
    Queue->close();
    if (!QtPump::insideEngineWait()) {
        DisconnectButtonClick();
        return;
    }
    // What waits below this click unwinds first, its error no news to a user who asked for
    // this; the disconnect follows once it has, once however often it was asked for.
    const QString pending = QStringLiteral("DisconnectWhenIdle");
    if (findChild<QTimer*>(pending, Qt::FindDirectChildrenOnly))
        return;
    ListBox3->clear();
    FolderStack.clear();
    Application::hideErrorsOfStoppedOperations();
    NMFTP1->Abort();
    NMFTP1->Cancel();
    auto* retry = new QTimer(this);
    retry->setObjectName(pending);
    connect(retry, &QTimer::timeout, this, [this, retry] {
        if (QtPump::insideEngineWait())
            return;
        retry->deleteLater();
        DisconnectButtonClick();
    });
    retry->start(10);
}

void TForm1::failTransfers(const std::string& message)
{
    ListBox3->clear();
    FolderStack.clear();
    throw Exception(message);
}

void TForm1::requireLocalName(const std::string& name)
{
    try {
        RequireSafeLocalName(name);
    } catch (const Exception& refused) {
        failTransfers(refused.Message);
    }
}

void TForm1::Download()
{
    BatchScope batch(*this);
    ListBox3->model().setCharset(SiteCharset);
    const std::string remoteFolder = queueing() ? openQueueHere() : std::string();
    FileListBox1->Update();
    for (int i = 0; i < ListBox3->count(); ++i) {
        const std::string remote = ListBox3->nameAt(i);
        const std::string name = localNameOf(remote);
        requireLocalName(name);
        const int row = remoteFileRow(remote);
        const std::int64_t listed = row >= 0 ? listedSize(row).value_or(-1) : -1;  // -1: not listed
        std::int64_t have = 0;
        int answer = TForm3::Overwrite;
        const Queued queued = queueing() ? queuedTo(TJobDirection::Download, remoteFolder, remote, name) : Queued::None;
        switch (localKind(name, have)) {
        case LocalKind::Free:
            if (queued == Queued::OnItsWay)
                answer = askOverwrite(name, remote, TJobDirection::Download);
            break;
        case LocalKind::Folder:
            failTransfers("Cannot download " + name + ": a folder of that name is in the local folder");
        case LocalKind::Link:
            // Whatever the link points at stays as it is; replacing it replaces the link.
            answer = askReplaceOrSkip(tr("%1 повтор (символическая ссылка) !!!").arg(displayText(name)));
            if (answer == TForm3::Overwrite && ::unlink(name.c_str()) != 0)
                failTransfers("Cannot replace the link " + name + ": " + std::strerror(errno));
            break;
        case LocalKind::File:
            answer = askOverwrite(name, remote, TJobDirection::Download);
            // A restart past the end of the server's file would append to an unrelated one.
            if (answer == TForm3::Continue && listed >= 0 && have > listed)
                answer = askReplaceOrSkip(tr("%1 больше, чем на сервере !!!").arg(displayText(name)));
            break;
        }
        if (answer != TForm3::Skip && queueing()) {
            // A second copy on its way to the same place would write into the first one's part.
            if (queued != Queued::OnItsWay)
                queueFile(TJobDirection::Download, remoteFolder, remote, name, answer == TForm3::Continue, listed);
        } else if (answer == TForm3::Overwrite) {
            ExpectedSize expected(*Progress, std::max<std::int64_t>(listed, 0));
            NMFTP1->Download(remote, name);
        } else if (answer == TForm3::Continue) {
            ExpectedSize expected(*Progress, std::max<std::int64_t>(listed - have, 0));
            NMFTP1->DownloadRestore(remote, name);
        }
        FileListBox1->Update();
    }
    ListBox3->clear();
}

int TForm1::remoteFileRow(const std::string& name) const
{
    for (int row = 0; row < ListView1->count(); ++row)
        if (ListView1->nameAt(row) == name)
            return row;
    return -1;
}

// The listed size, in full (files past 2 GiB included); none where the listing shows no number.
std::optional<std::int64_t> TForm1::listedSize(int row) const
{
    const std::string_view text = ListView1->model().at(row).column(0);
    std::int64_t size = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size, 10);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || size < 0)
        return std::nullopt;
    return size;
}

std::int64_t TForm1::resumePosition(int row) const
{
    const std::optional<std::int64_t> size = listedSize(row);
    if (!size)
        throw EConvertError::notAnInteger(std::string(ListView1->model().at(row).column(0)));
    return *size;
}

void TForm1::Upload()
{
    BatchScope batch(*this);
    ListBox3->model().setCharset(platform::Charset::automatic);
    const std::string remoteFolder = queueing() ? openQueueHere() : std::string();
    for (int i = 0; i < ListBox3->count(); ++i) {
        const std::string name = ListBox3->nameAt(i);
        const std::string remote = remoteNameOf(name);
        const int row = remoteFileRow(remote);
        // The pane shows what the queue sent only once it has ended.
        const Queued queued = queueing() ? queuedTo(TJobDirection::Upload, remoteFolder, remote, name) : Queued::None;
        const int answer =
            row >= 0 || queued != Queued::None ? askOverwrite(name, remote, TJobDirection::Upload) : TForm3::Overwrite;
        if (answer != TForm3::Skip && queueing()) {
            if (queued != Queued::OnItsWay)
                queueFile(TJobDirection::Upload, remoteFolder, remote, name, answer == TForm3::Continue, -1);
        } else if (answer == TForm3::Overwrite) {
            NMFTP1->Upload(name, remote);
        } else if (answer == TForm3::Continue) {
            NMFTP1->UploadRestore(name, remote, resumePosition(row));
        }
    }
    ListBox3->clear();
}

bool TForm1::refusedWhileBatchRuns()
{
    if (!batchRunning())
        return false;
    prompts().message(tr("Идёт передача: дождитесь её конца или прервите её"));
    return true;
}

void TForm1::ListView1DblClick()
{
    if (!GetSelFTPFile())
        return;
    if (!prompts().confirm(tr("Скачать %1 файл(ов)?").arg(ListBox3->count()))) {
        ListBox3->clear();
        return;
    }
    Download();
}

void TForm1::DownloadButtonClick() { ListView1DblClick(); }

void TForm1::FileListBox1DblClick()
{
    if (!remoteReachable() || !GetSelLocalFile())
        return;
    if (!prompts().confirm(tr("Закачать %1 файл(ов)?").arg(ListBox3->count()))) {
        ListBox3->clear();
        return;
    }
    Upload();
}

void TForm1::UploadButtonClick() { FileListBox1DblClick(); }

void TForm1::AbortButtonClick()
{
    batchAborted_ = batchRunning();
    ListBox3->clear();
    FolderStack.clear();
    NMFTP1->Abort();
    Queue->stop();
}
