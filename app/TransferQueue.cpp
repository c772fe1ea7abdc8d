/*
 * Runs the transfer job of one site at a time and mirrors its events as Qt signals, while keeping
 * the site's queue file up to date. openFor() makes the job, add() fills it and start() sets it
 * going; close() takes it down and writes what is left. The paused and held flags live here rather
 * than in the job, so newJob() can pass them on to the next one. Worker threads share only the
 * login with this object, under its mutex.
 */
#include "app/TransferQueue.h"

#include "app/QueueFile.h"
#include "platform/Exceptions.h"

namespace {
// Progress comes several times a second; the file is written at most once in this time.
constexpr int SaveDelayMs = 1000;

std::string targetKey(TJobDirection direction, const std::string& target)
{
    // The prefix keeps a download and an upload of the same path apart: "/a" becomes "d/a" or
    // "u/a".
    return (direction == TJobDirection::Download ? "d" : "u") + target;
}
}  // namespace

TransferQueue::TransferQueue(QObject* parent) : QObject(parent)
{
    saveSoon_.setSingleShot(true);
    saveSoon_.setInterval(SaveDelayMs);
    connect(&saveSoon_, &QTimer::timeout, this, &TransferQueue::save);
}

TransferQueue::~TransferQueue() { close(); }

std::unique_ptr<TFtpJob> TransferQueue::newJob()
{
    // The lambda owns a share of the login, so it needs nothing from the queue object. It copies
    // prepare under the lock and calls it after, so a long login blocks neither openFor() nor the
    // other connections.
    auto job = std::make_unique<TFtpJob>(std::vector<TJobItem>{}, [login = login_](TNMFTP& ftp) {
        TFtpJob::Prepare prepare;
        {
            std::lock_guard lock(login->mutex);
            prepare = login->prepare;
        }
        prepare(ftp);
    });
    job->Connections = Connections;
    job->TransferMode = TransferMode;
    if (!Backoff.empty())
        job->Backoff = Backoff;
    if (paused_)
        job->Pause();
    if (held_)
        job->Hold();
    job->OnItem = [this](std::size_t index) {
        // A running timer is not restarted, or steady progress would put the save off forever:
        // changes at 0, 300 and 900 ms lead to one save at 1000 ms.
        if (!saveSoon_.isActive())
            saveSoon_.start();
        emit changed(index);
    };
    job->OnFinished = [this] {
        save();
        emit finished(std::exchange(stopped_, false));
    };
    return job;
}

void TransferQueue::openFor(const std::string& site, TFtpJob::Prepare prepare)
{
    if (job_ && site == site_) {
        std::lock_guard lock(login_->mutex);
        login_->prepare = std::move(prepare);
        return;
    }
    close();
    site_ = site;
    login_ = std::make_shared<Login>();
    login_->prepare = std::move(prepare);
    job_ = newJob();
    emit reset();
}

void TransferQueue::close()
{
    if (!job_)
        return;
    saveSoon_.stop();
    // The callbacks go first, so that stopping the job neither starts the save timer again nor
    // emits finished().
    job_->OnItem = nullptr;
    job_->OnFinished = nullptr;
    job_->StopAndJoin();
    // Saved only now: a file that arrived while the connections went is not offered again.
    save();
    job_.reset();
    targets_.clear();
    site_.clear();
    emit reset();
}

std::size_t TransferQueue::add(TJobItem item)
{
    // The key is built before the item is moved away. A target added twice keeps the later index.
    // A job must be open here, as job_ is used unchecked.
    const std::string key = targetKey(item.Direction, item.Direction == TJobDirection::Download ? item.Local : item.Remote);
    const std::size_t index = job_->Add(std::move(item));
    targets_[key] = index;
    emit added(index);
    return index;
}

std::optional<std::size_t> TransferQueue::holding(TJobDirection direction, const std::string& target) const
{
    const auto found = targets_.find(targetKey(direction, target));
    return found == targets_.end() ? std::nullopt : std::optional(found->second);
}

void TransferQueue::start()
{
    if (!job_ || job_->Running() || job_->CountIn(TJobItemState::Waiting) == 0)
        return;
    stopped_ = false;
    job_->Start();
}

void TransferQueue::hold()
{
    held_ = true;
    if (job_)
        job_->Hold();
}

void TransferQueue::release()
{
    held_ = false;
    if (job_)
        job_->Release();
}

void TransferQueue::pause()
{
    paused_ = true;
    if (job_)
        job_->Pause();
}

void TransferQueue::resume()
{
    paused_ = false;
    if (!job_)
        return;
    // Resuming alone does not restart a job that has ended; start() does, and returns at once if
    // the job still runs.
    job_->Resume();
    start();
}

bool TransferQueue::paused() const { return paused_; }

void TransferQueue::stop()
{
    if (!job_ || !job_->Running())
        return;
    // Set before Stop(), so that OnFinished finds it and reports the end as the user's.
    stopped_ = true;
    job_->Stop();
}

void TransferQueue::retry(std::size_t index)
{
    if (!job_ || job_->Status(index).State != TJobItemState::Failed)
        return;
    job_->Retry(index);
    start();
}

std::vector<TJobItem> TransferQueue::unfinished() const
{
    std::vector<TJobItem> items;
    if (!job_)
        return items;
    for (std::size_t i = 0; i < job_->Count(); ++i) {
        const TJobItemState state = job_->Status(i).State;
        // Failed files are kept along with the waiting and moving ones.
        if (state == TJobItemState::Done)
            continue;
        TJobItem item = job_->Item(i);
        // What a broken-off upload left on the server is the start of the file.
        item.Resume = item.Resume || state == TJobItemState::Moving;
        item.After = -1;
        items.push_back(std::move(item));
    }
    return items;
}

void TransferQueue::save()
{
    if (site_.empty())
        return;
    try {
        saveQueue(site_, unfinished());
    } catch (const Exception&) {
        // The queue stays in the window; only a later start would miss it.
    }
}
