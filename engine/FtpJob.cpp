/*
 * Shares one list of items among worker threads, each with its own connection. Start, Add and
 * Retry top the workers up; a worker gets items from take, reports through progress and settle,
 * and signs off in workerEnded. The last to sign off posts a message, on which the owner's thread
 * joins the threads and calls OnFinished. mutex_ guards the item states and the worker counters,
 * and changed_ wakes workers when one of these changes. Item news is posted after the lock is
 * released.
 */
#include "engine/FtpJob.h"

#include "engine/FtpJobWorker.h"

#include <algorithm>

namespace {
constexpr std::uint32_t itemChanged = platform::WM_USER + 1;
constexpr std::uint32_t workersEnded = platform::WM_USER + 2;
}  // namespace

// status_ runs parallel to items_, one entry per index. Its size comes from items_, which is
// declared earlier and therefore filled first.
TFtpJob::TFtpJob(std::vector<TJobItem> items, Prepare prepare)
    : items_(std::make_move_iterator(items.begin()), std::make_move_iterator(items.end())),
      prepare_(std::move(prepare)),
      status_(items_.size()),
      unsettled_(items_.size())
{
    target_ = platform::createTarget([this](const platform::Message& m) {
        if (m.msg == itemChanged && OnItem)
            OnItem(m.wParam);
        else if (m.msg == workersEnded)
            joinEnded();
    });
}

TFtpJob::~TFtpJob()
{
    // The workers post to target_, so they must be gone before it is destroyed.
    StopAndJoin();
    platform::destroyTarget(target_);
}

void TFtpJob::StopAndJoin()
{
    Stop();
    // Joined without mutex_, which the ending workers still need. Clearing running_ afterwards
    // makes joinEnded ignore an end message that is still queued.
    for (auto& worker : workers_)
        worker->join();
    running_ = false;
}

void TFtpJob::Start()
{
    std::lock_guard lock(mutex_);
    // Old workers are joined and dropped only when none is live; otherwise they stay and
    // topUpWorkers adds what is lacking.
    if (live_ == 0) {
        for (auto& worker : workers_)
            worker->join();
        workers_.clear();
    }
    stop_ = false;
    allowed_ = std::max(1, Connections);
    running_ = true;
    topUpWorkers();
}

std::size_t TFtpJob::Add(TJobItem item)
{
    std::vector<TJobItem> one;
    one.push_back(std::move(item));
    return Add(std::move(one));
}

std::size_t TFtpJob::Add(std::vector<TJobItem> items)
{
    std::size_t first;
    {
        std::lock_guard lock(mutex_);
        first = items_.size();
        for (TJobItem& item : items) {
            items_.push_back(std::move(item));
            status_.emplace_back();
        }
        unsettled_ += items.size();
        changed_.notify_all();
        // A worker that found nothing left may be on its way out; another takes its place.
        if (running_ && !stop_)
            topUpWorkers();
    }
    // The items were moved out one by one, but the vector keeps its length, so size() still gives
    // the number added.
    for (std::size_t index = first; index < first + items.size(); ++index)
        notifyItem(index);
    return first;
}

void TFtpJob::topUpWorkers()
{
    // Counts takers_, not live_: a worker on its way out is still live but takes nothing more.
    // With 4 allowed and 2 takers, two are started.
    while (takers_ < allowed_) {
        ++live_;
        ++takers_;
        workers_.push_back(std::make_unique<Worker>(*this));
        workers_.back()->start();
    }
}

TJobItem TFtpJob::itemAt(std::size_t index) const
{
    std::lock_guard lock(mutex_);
    return items_[index];
}

std::optional<std::time_t> TFtpJob::timeOf(std::size_t index) const
{
    std::lock_guard lock(mutex_);
    return items_[index].Time;
}

void TFtpJob::SetTime(std::size_t index, std::time_t time)
{
    std::lock_guard lock(mutex_);
    items_.at(index).Time = time;
}

void TFtpJob::Hold()
{
    std::lock_guard lock(mutex_);
    held_ = true;
}

void TFtpJob::Release()
{
    std::lock_guard lock(mutex_);
    held_ = false;
    changed_.notify_all();
    // Releasing the hold can be what finishes the job, when the last item was settled before it.
    breakOffLoginsIfFinished();
}

void TFtpJob::Pause()
{
    std::lock_guard lock(mutex_);
    paused_ = true;
}

void TFtpJob::Resume()
{
    std::lock_guard lock(mutex_);
    paused_ = false;
    changed_.notify_all();
}

bool TFtpJob::Paused() const
{
    std::lock_guard lock(mutex_);
    return paused_;
}

void TFtpJob::Stop()
{
    std::lock_guard lock(mutex_);
    // Set before the workers are broken off, so that one whose transfer aborts finds the job
    // stopped and hands its item back as waiting.
    stop_ = true;
    for (auto& worker : workers_)
        worker->breakOff();
    changed_.notify_all();
}

void TFtpJob::Retry(std::size_t index)
{
    {
        std::lock_guard lock(mutex_);
        // Only a failed item has left unsettled_; counting a waiting or moving one again would
        // keep the job from ever finishing.
        if (status_.at(index).State != TJobItemState::Failed)
            return;
        status_[index] = TJobItemStatus{};
        ++unsettled_;
        changed_.notify_all();
        if (running_ && !stop_)
            topUpWorkers();
    }
    notifyItem(index);
}

void TFtpJob::Wait()
{
    // running_ is cleared by joinEnded, which runs from a message pumped here, so this belongs on
    // the job's thread.
    while (running_)
        platform::waitAndPump();
}

TJobItemStatus TFtpJob::Status(std::size_t index) const
{
    std::lock_guard lock(mutex_);
    return status_.at(index);
}

std::size_t TFtpJob::CountIn(TJobItemState state) const
{
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(status_.begin(), status_.end(), [state](const TJobItemStatus& s) { return s.State == state; }));
}

int TFtpJob::ConnectionsAllowed() const
{
    std::lock_guard lock(mutex_);
    return allowed_;
}

bool TFtpJob::mayStart(std::size_t index) const
{
    const std::int64_t after = items_[index].After;
    return after < 0 || status_[static_cast<std::size_t>(after)].State == TJobItemState::Done;
}

// Scans from the front for the first waiting item whose prerequisite is done, and sleeps while
// there are only items that cannot start yet.
std::optional<std::size_t> TFtpJob::take()
{
    std::vector<std::size_t> orphans;  // items whose folder failed
    std::optional<std::size_t> taken;
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (stop_)
                break;
            bool waiting = false;
            // Failures can run against list order. If item 0 needs 1, and 1 needs a failed 2, the
            // first pass fails only 1; the count shows that another pass is due, which fails 0.
            const std::size_t failedBefore = orphans.size();
            for (std::size_t i = 0; i < items_.size() && !taken; ++i) {
                if (status_[i].State != TJobItemState::Waiting)
                    continue;
                const std::int64_t after = items_[i].After;
                if (after >= 0 && status_[static_cast<std::size_t>(after)].State == TJobItemState::Failed) {
                    status_[i].State = TJobItemState::Failed;
                    status_[i].Reply = "The folder " + items_[static_cast<std::size_t>(after)].Remote + " was not made";
                    settled();
                    orphans.push_back(i);
                    continue;
                }
                // Set even when the item cannot start, because of a pause or an unfinished folder,
                // so that the worker waits instead of leaving.
                waiting = true;
                if (!paused_ && mayStart(i))
                    taken = i;
            }
            if (taken || (!waiting && !held_))
                break;
            // One failed just now may leave an item listed before it failed as well; nobody
            // else will say so.
            if (orphans.size() > failedBefore)
                continue;
            changed_.wait(lock);
        }
        // Marked in the same locked stretch that found it, so no two workers get one item. A
        // worker leaving empty-handed is uncounted here, which workerEnded learns through
        // tookLast.
        if (taken)
            status_[*taken] = TJobItemStatus{TJobItemState::Moving, 0, 0, {}};
        else
            --takers_;
    }
    for (std::size_t i : orphans)
        notifyItem(i);
    if (taken)
        notifyItem(*taken);
    return taken;
}

void TFtpJob::settle(std::size_t index, TJobItemState state, const std::string& reply)
{
    {
        std::lock_guard lock(mutex_);
        TJobItemStatus& status = status_[index];
        status.State = state;
        status.Reply = reply;
        status.Rate = 0;
        // An item handed back as Waiting stays in unsettled_; the wake-up lets another worker take
        // it.
        if (state == TJobItemState::Done || state == TJobItemState::Failed)
            settled();
        else
            changed_.notify_all();
    }
    notifyItem(index);
}

void TFtpJob::settled()
{
    --unsettled_;
    changed_.notify_all();
    breakOffLoginsIfFinished();
}

void TFtpJob::progress(std::size_t index, std::int64_t bytes, double rate)
{
    {
        std::lock_guard lock(mutex_);
        status_[index].Bytes = bytes;
        status_[index].Rate = rate;
    }
    notifyItem(index);
}

bool TFtpJob::refused()
{
    std::lock_guard lock(mutex_);
    // Workers already leaving do not count, so simultaneous refusals cannot send everyone away.
    // With 4 live and none leaving, this one goes and allowed_ drops from 4 to 3.
    if (live_ - leaving_ <= 1)
        return false;
    ++leaving_;
    allowed_ = std::max(1, allowed_ - 1);
    return true;
}

bool TFtpJob::alone() const
{
    std::lock_guard lock(mutex_);
    return live_ - leaving_ == 1;
}

void TFtpJob::workerEnded(bool refused, bool tookLast)
{
    bool last;
    {
        std::lock_guard lock(mutex_);
        // take, or leaveIfNothingLeft, has already lowered takers_ for a worker that found the
        // end; doing it twice would start too many later.
        if (!tookLast)
            --takers_;
        if (refused)
            --leaving_;
        last = --live_ == 0;
        changed_.notify_all();
    }
    if (last)
        platform::postMessage(target_, workersEnded, 0, 0);
}

bool TFtpJob::sleepUnlessStopped(std::chrono::milliseconds wait)
{
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, wait, [this] { return stop_ || finishedWithLock(); });
    // True also when the job finished during the sleep; the caller has to notice that itself.
    return !stop_;
}

bool TFtpJob::stopping() const
{
    std::lock_guard lock(mutex_);
    return stop_;
}

bool TFtpJob::nothingLeft() const
{
    std::lock_guard lock(mutex_);
    return finishedWithLock();
}

bool TFtpJob::finishedWithLock() const { return unsettled_ == 0 && !held_; }

void TFtpJob::breakOffLoginsIfFinished()
{
    // A connection that waits for a server to greet or let it in would hold the end back.
    if (finishedWithLock())
        for (auto& worker : workers_)
            worker->breakOffLogin();
}

bool TFtpJob::leaveIfNothingLeft()
{
    std::lock_guard lock(mutex_);
    if (!finishedWithLock())
        return false;
    // Lowered under the same lock as the check, so an Add right after it sees the gap and starts a
    // replacement.
    --takers_;
    return true;
}

// Nobody to tell, nothing posted: a console copy of many small files would wake its thread for each.
void TFtpJob::notifyItem(std::size_t index)
{
    if (OnItem)
        platform::postMessage(target_, itemChanged, index, 0);
}

void TFtpJob::joinEnded()
{
    {
        std::lock_guard lock(mutex_);
        // New workers may have started between the post and its arrival; the last of them will
        // post again.
        if (live_ > 0)
            return;
    }
    for (auto& worker : workers_)
        worker->join();
    if (!running_)
        return;
    // Cleared before the callback, so an OnFinished that calls Start keeps its running_ = true.
    running_ = false;
    if (OnFinished)
        OnFinished();
}
