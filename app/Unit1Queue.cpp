// The window's side of the transfer queue: batches and walks hand their files to it when more
// than one moves at once, its pane, the end of a job, and the queue a site left unfinished.
#include "app/Unit1.h"

#include "engine/JobLogin.h"

#include "app/Display.h"
#include "app/Prompts.h"
#include "app/QtPump.h"
#include "app/QueueFile.h"
#include "app/QueuePane.h"
#include "app/TransferQueue.h"
#include "engine/FolderReply.h"

#include <QAction>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <utility>

namespace fs = std::filesystem;

namespace {

// Of the names of a job's end, those shown; the pane holds them all.
constexpr std::size_t ShownFailures = 20;

std::string joined(const std::string& folder, const std::string& name)
{
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string localPath(const std::string& local)
{
    std::error_code error;
    return (fs::current_path(error) / local).string();
}

}  // namespace

void TForm1::bindQueue()
{
    Queue->TransferMode = 3;  // TYPE L 8, as the main connection
    // The saved queue is offered once the login is through and what connected has finished.
    auto connected = std::move(NMFTP1->OnConnect);
    NMFTP1->OnConnect = [this, connected](TComponent* sender) {
        if (connected)
            connected(sender);
        QTimer::singleShot(0, this, &TForm1::offerSavedQueue);
    };
    connect(Queue, &TransferQueue::finished, this,
            [this](bool stopped) { QTimer::singleShot(0, this, [this, stopped] { queueFinished(stopped); }); });
    connect(ShowQueue1, &QAction::toggled, this, &TForm1::ShowQueue1Click);
}

void TForm1::ShowQueue1Click(bool shown)
{
    QueuePane1->setVisible(shown);
    // The pending list's strip is a line high; the queue wants a few.
    const int lines = QueuePane1->fontMetrics().lineSpacing();
    if (shown && Splitter1->sizes().value(1) < 8 * lines) {
        const int height = 10 * lines;
        Splitter1->setSizes({std::max(1, Splitter1->height() - height), height});
    }
}

std::string TForm1::mainSite() const { return queueSite(NMFTP1->UserID, NMFTP1->Host, NMFTP1->Port); }

void TForm1::openQueueFor(const std::string& site)
{
    Queue->Connections = Parallel;
    Queue->ServerCharset = SiteCharset;
    Queue->openFor(site, LoginLike(*NMFTP1, NMFTP1->Password));
}

std::string TForm1::openQueueHere()
{
    openQueueFor(mainSite());
    NMFTP1->DoCommand("PWD");
    return QuotedFolder(NMFTP1->LastReply);
}

void TForm1::queueFile(TJobDirection direction, const std::string& remoteFolder, const std::string& remote,
                       const std::string& local, bool resume, std::int64_t size)
{
    TJobItem item;
    item.Direction = direction;
    item.Remote = joined(remoteFolder, remote);
    item.Local = localPath(local);
    item.Resume = resume;
    item.Size = size;
    if (direction == TJobDirection::Upload) {
        std::error_code error;
        const auto bytes = fs::file_size(item.Local, error);
        item.Size = error ? -1 : std::int64_t(bytes);
    }
    Queue->add(std::move(item));
    startQueue();
}

TForm1::Queued TForm1::queuedTo(TJobDirection direction, const std::string& remoteFolder, const std::string& remote,
                                const std::string& local) const
{
    const std::string target = direction == TJobDirection::Download ? localPath(local) : joined(remoteFolder, remote);
    const std::optional<std::size_t> index = Queue->holding(direction, target);
    if (!index)
        return Queued::None;
    switch (Queue->job()->Status(*index).State) {
    case TJobItemState::Waiting:
    case TJobItemState::Moving:
        return Queued::OnItsWay;
    case TJobItemState::Done:
        return Queued::Arrived;
    case TJobItemState::Failed:
        break;
    }
    return Queued::None;
}

void TForm1::startQueue() noexcept
{
    try {
        Queue->start();
    } catch (const std::exception&) {
        // no thread for a connection now: the files wait in the pane
    }
}

void TForm1::batchStartedForQueue()
{
    if (queueing())
        Queue->hold();
}

void TForm1::batchEndedForQueue() noexcept
{
    Queue->release();
    if (!std::exchange(batchAborted_, false))
        startQueue();
}

void TForm1::offerSavedQueue()
{
    if (!NMFTP1->Connected)
        return;
    // Asked once the connecting command is over and the pane shows the server.
    if (QtPump::insideEngineWait()) {
        QTimer::singleShot(10, this, &TForm1::offerSavedQueue);
        return;
    }
    const std::string site = mainSite();
    if (Queue->isOpen()) {
        if (Queue->site() == site)
            return;  // its files are in the pane still
        Queue->close();
    }
    std::vector<TJobItem> saved = loadQueue(site);
    if (saved.empty())
        return;
    if (!prompts().confirm(tr("Очередь этого сервера не закончена: %1 файл(ов). Продолжить её?").arg(saved.size()))) {
        saveQueue(site, {});
        return;
    }
    openQueueFor(site);
    for (TJobItem& item : saved)
        Queue->add(std::move(item));
    Queue->start();
    ShowQueue1->setChecked(true);
}

void TForm1::queueFinished(bool stopped)
{
    const TFtpJob* job = Queue->job();
    if (!job || job->Running())
        return;
    std::size_t done = 0;
    bool uploaded = false;
    QStringList failures;
    for (std::size_t i = 0; i < job->Count(); ++i) {
        const TJobItem& item = job->Item(i);
        const TJobItemStatus status = job->Status(i);
        if (status.State == TJobItemState::Done) {
            ++done;
            uploaded = uploaded || item.Direction == TJobDirection::Upload;
        } else if (status.State == TJobItemState::Failed && failures.size() < qsizetype(ShownFailures)) {
            const QString name = item.Direction == TJobDirection::Download ? serverText(item.Remote) : displayText(item.Local);
            failures.append(name + QStringLiteral(": ") + serverText(status.Reply));
        }
    }
    const std::size_t failed = job->CountIn(TJobItemState::Failed);
    // The server's folder shows what arrived, as after every upload over the main connection.
    if (uploaded && NMFTP1->Connected && !QtPump::insideEngineWait() && !batchRunning())
        NMFTP1->List();
    setStatus(tr("Передано файлов: %1 из %2").arg(done).arg(job->Count()));
    if (stopped || failed == 0)
        return;
    if (failed > std::size_t(failures.size()))
        failures.append(tr("и ещё %1").arg(failed - std::size_t(failures.size())));
    prompts().message(tr("Не переданы файлы (%1 из %2):\n%3").arg(failed).arg(job->Count()).arg(failures.join('\n')));
}
