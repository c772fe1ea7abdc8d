#pragma once
// A job of many files moved over several TNMFTP connections to one server at once. The job owns
// the work list and knows what waits, moves, is done or failed; the front ends show it. Each
// connection runs on a worker thread of its own with its own message loop; what the job tells
// its owner arrives on the thread that made the job, through that thread's message loop.
#include "engine/NMFtp.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

enum class TJobItemKind : std::uint8_t { Folder, File };
enum class TJobDirection : std::uint8_t { Download, Upload };
enum class TJobItemState : std::uint8_t { Waiting, Moving, Done, Failed };

struct TJobItem {
    TJobItemKind Kind = TJobItemKind::File;
    TJobDirection Direction = TJobDirection::Download;
    std::string Remote;  // relative to the job's RemoteBase, or absolute
    std::string Local;
    std::int64_t Size = -1;  // -1: not known before the transfer
    std::optional<std::time_t> Time;  // the source's modification time, when a listing gave it
    // An item that must be done first (the folder this one lies in); -1: none.
    std::int64_t After = -1;
    // The user chose to go on from what the target holds: a download's whole-named local file
    // becomes its part, an upload starts where the server's copy ends.
    bool Resume = false;
};

struct TJobItemStatus {
    TJobItemState State = TJobItemState::Waiting;
    std::int64_t Bytes = 0;
    double Rate = 0;  // bytes a second while moving
    std::string Reply;  // why it failed
};

class TFtpJob {
public:
    // Sets a fresh component up as the main connection is: server, login, security, mode.
    using Prepare = std::function<void(TNMFTP&)>;

    TFtpJob(std::vector<TJobItem> items, Prepare prepare);
    ~TFtpJob();  // stops the workers and waits for them
    TFtpJob(const TFtpJob&) = delete;
    TFtpJob& operator=(const TFtpJob&) = delete;

    // Settings, read when the job starts.
    int Connections = 4;
    std::string RemoteBase;  // where each connection goes after its login; empty: stays
    bool KeepTimes = true;   // downloads take the server's time; uploads set it where MFMT works
    int TransferMode = 0;    // the Mode each connection sets after its login; 0: none
    // The waits between attempts to reconnect after a drop; when they run out, the file fails.
    std::vector<std::chrono::milliseconds> Backoff{std::chrono::seconds(2), std::chrono::seconds(4),
                                                    std::chrono::seconds(8), std::chrono::seconds(15),
                                                    std::chrono::seconds(30)};
    static constexpr const char* PartSuffix = ".part";

    // On the job's thread: an item changed (its state, or its progress a few times a second).
    std::function<void(std::size_t index)> OnItem;
    // On the job's thread: no worker runs any more.
    std::function<void()> OnFinished;

    // Starts the workers for every waiting item; again after the end, for items retried.
    void Start();
    // On the job's thread: one more item, waiting; a running job takes it up. Gives its index.
    std::size_t Add(TJobItem item);
    // Several at once, the workers woken once; gives the first one's index.
    std::size_t Add(std::vector<TJobItem> items);
    // Until Release, a worker left with nothing to move waits for items still to come instead of
    // ending: the connections log in while their owner is still finding the work.
    void Hold();
    void Release();
    // Workers take no new file while paused; a moving one goes on.
    void Pause();
    void Resume();
    bool Paused() const;
    // Breaks off what moves and ends the workers; a broken-off file waits again, its part kept.
    void Stop();
    // Stop, and returns once every connection has gone, without pumping this thread's messages:
    // the items' states are final then, and no end is reported.
    void StopAndJoin();
    // On the job's thread: the source's time of an item, found after it was added; a download
    // that has it asks the server no more.
    void SetTime(std::size_t index, std::time_t time);
    // A failed item waits again; with the job ended, Start runs it.
    void Retry(std::size_t index);
    // Pumps this thread's messages until the job has ended.
    void Wait();

    bool Running() const { return running_; }
    std::size_t Count() const { return items_.size(); }
    const TJobItem& Item(std::size_t index) const { return items_[index]; }
    TJobItemStatus Status(std::size_t index) const;
    std::size_t CountIn(TJobItemState state) const;
    // Connections the server let the job keep; lowered by a server that refused one.
    int ConnectionsAllowed() const;

private:
    class Worker;

    // For a worker: the next item it may move, marked moving; none when the job is over for it,
    // and then it no longer counts as one that takes work.
    std::optional<std::size_t> take();
    // For a worker: a copy, since the job's thread may add items meanwhile.
    TJobItem itemAt(std::size_t index) const;
    std::optional<std::time_t> timeOf(std::size_t index) const;
    // With the lock held: workers enough to serve every connection allowed.
    void topUpWorkers();
    void settle(std::size_t index, TJobItemState state, const std::string& reply = {});
    // With the lock held: one item fewer waits or moves. The last one wakes a worker pausing
    // between attempts and breaks off those still logging in, whichever way it ended.
    void settled();
    void progress(std::size_t index, std::int64_t bytes, double rate);
    // A worker whose connection the server refused: true when it is to leave, false when it is
    // the last one, which keeps trying instead.
    bool refused();
    // Only the calling worker still serves.
    bool alone() const;
    void workerEnded(bool refused, bool tookLast);
    // Sleeps for wait unless the job is stopped, or left with nothing to move, meanwhile; false
    // when it was stopped.
    bool sleepUnlessStopped(std::chrono::milliseconds wait);
    bool stopping() const;
    // Every item is done or failed and no more are to come: a connection still logging in is not
    // needed.
    bool nothingLeft() const;
    // With the lock held.
    bool finishedWithLock() const;
    void breakOffLoginsIfFinished();
    // For a worker not logged in: with nothing left, it no longer counts as one that takes work.
    bool leaveIfNothingLeft();
    void notifyItem(std::size_t index);
    bool mayStart(std::size_t index) const;
    void joinEnded();

    std::deque<TJobItem> items_;  // stays where it is while items are added
    Prepare prepare_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<TJobItemStatus> status_;
    std::vector<std::unique_ptr<Worker>> workers_;
    int live_ = 0;  // workers still running
    int takers_ = 0;  // of them, those that will still take an item
    int leaving_ = 0;  // of them, refused by the server
    int allowed_ = 0;
    std::size_t unsettled_ = 0;  // items waiting or moving
    bool paused_ = false;
    bool held_ = false;
    bool stop_ = false;
    bool running_ = false;  // on the job's thread: from Start to the end's report
    platform::Handle target_ = 0;  // on the job's thread
};
