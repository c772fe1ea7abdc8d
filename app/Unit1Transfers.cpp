#include "app/Unit1.h"

#include "app/Application.h"
#include "app/Display.h"
#include "app/Prompts.h"
#include "app/QtPump.h"
#include "app/TransferProgress.h"
#include "app/Unit3.h"
#include "app/controls/TFileListBox.h"
#include "app/controls/TListBox.h"
#include "app/controls/TListView.h"
#include "engine/SafeName.h"

#include <QAction>
#include <QLabel>
#include <QTimer>
#include <QToolButton>

#include <charconv>
#include <filesystem>

namespace {

QString filesQuestion(const char* verb, int count)
{
    return QString::fromUtf8(verb) + QLatin1Char(' ') + QString::number(count) + QStringLiteral(" файл(ов)?");
}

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

    // A chunk is what one turn of the pump moves. At 16 KiB the turns held a 1 GiB transfer to
    // three quarters of the command line's speed; at 128 KiB it keeps up, and the window still
    // answers within a few tens of milliseconds.
    NMFTP1->ChunkSize = 1 << 17;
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

// The folder itself decides, so a hidden file counts too; a folder of that name is never
// written into or over.
bool TForm1::localFileExists(const std::string& name)
{
    std::error_code error;
    const auto entry = std::filesystem::symlink_status(name, error);
    if (!std::filesystem::exists(entry))
        return false;
    if (std::filesystem::is_directory(std::filesystem::status(name, error)))
        failTransfers("Cannot download " + name + ": a folder of that name is in the local folder");
    return true;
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

int TForm1::askOverwrite(const std::string& name)
{
    Form3->Label1->setText(displayText(name) + QStringLiteral(" повтор !!!"));
    return prompts().showModal(*Form3);
}

void TForm1::Download()
{
    FileListBox1->Update();
    for (int i = 0; i < ListBox3->count(); ++i) {
        const std::string name = ListBox3->nameAt(i);
        requireLocalName(name);
        const int answer = localFileExists(name) ? askOverwrite(name) : TForm3::Overwrite;
        if (answer == TForm3::Overwrite)
            NMFTP1->Download(name, name);
        else if (answer == TForm3::Continue)
            NMFTP1->DownloadRestore(name, name);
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

// The listed size, in full: files past 2 GiB resume where they stopped.
std::int64_t TForm1::resumePosition(int row) const
{
    const std::vector<QString>& sub = ListView1->model().at(row).sub;
    const std::string text = sub.empty() ? std::string() : sub.front().toStdString();
    std::int64_t position = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), position, 10);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        throw EConvertError::notAnInteger(text);
    return position;
}

void TForm1::Upload()
{
    for (int i = 0; i < ListBox3->count(); ++i) {
        const std::string name = ListBox3->nameAt(i);
        const int row = remoteFileRow(name);
        const int answer = row >= 0 ? askOverwrite(name) : TForm3::Overwrite;
        if (answer == TForm3::Overwrite)
            NMFTP1->Upload(name, name);
        else if (answer == TForm3::Continue)
            NMFTP1->UploadRestore(name, name, resumePosition(row));
    }
    ListBox3->clear();
}

void TForm1::ListView1DblClick()
{
    if (!GetSelFTPFile())
        return;
    if (!prompts().confirm(filesQuestion("Скачать", ListBox3->count()))) {
        ListBox3->clear();
        return;
    }
    Download();
}

void TForm1::DownloadButtonClick() { ListView1DblClick(); }

void TForm1::FileListBox1DblClick()
{
    if (!NMFTP1->Connected || !GetSelLocalFile())
        return;
    if (!prompts().confirm(filesQuestion("Закачать", ListBox3->count()))) {
        ListBox3->clear();
        return;
    }
    Upload();
}

void TForm1::UploadButtonClick() { FileListBox1DblClick(); }

void TForm1::AbortButtonClick()
{
    ListBox3->clear();
    FolderStack.clear();
    NMFTP1->Abort();
}
