#pragma once
// The window's transfer queue: one TFtpJob per site, which moves the files of batches and walks
// over connections of its own while the main one stays free for browsing. What has not
// arrived is kept in the site's queue file, so it is offered again after a close or a crash.
#include "engine/FtpJob.h"
#include "platform/Charset.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class TransferQueue : public QObject {
    Q_OBJECT

public:
    explicit TransferQueue(QObject* parent = nullptr);
    ~TransferQueue() override;

    // The queue of site, whose connections prepare sets up; another site's queue is stopped
    // and saved first. The queue open for site keeps its files, and its connections made from
    // now on log in with prepare: the main connection may have logged in again meanwhile.
    void openFor(const std::string& site, TFtpJob::Prepare prepare);
    // Stops what moves, keeps what has not arrived in the site's file, and forgets the job.
    void close();
    bool isOpen() const { return job_ != nullptr; }
    const std::string& site() const { return site_; }
    const TFtpJob* job() const { return job_.get(); }

    // One more file; a running job takes it up, an idle one at start().
    std::size_t add(TJobItem item);
    // The last file handed over for target: a download's local path, an upload's server path.
    std::optional<std::size_t> holding(TJobDirection direction, const std::string& target) const;
    void start();
    // While held, connections left with nothing to move wait for more, and the job's end
    // waits for release: a walk still finding files gets one end for all of them.
    void hold();
    void release();
    void pause();
    // Takes up what waits: after a pause, and after a stop.
    void resume();
    bool paused() const;
    // What moves breaks off and waits again, its part kept.
    void stop();
    void retry(std::size_t index);
    // Writes what has not arrived now; an error is kept for lastSaveError.
    void save();

    // How the site's names and replies read.
    platform::Charset ServerCharset = platform::Charset::automatic;
    // Settings of a new job.
    int Connections = 4;
    int TransferMode = 0;
    // Empty: the job's own waits between reconnects.
    std::vector<std::chrono::milliseconds> Backoff;

signals:
    void reset();  // another job, or none
    void added(std::size_t index);
    void changed(std::size_t index);
    // No connection moves any more; stopped: the user stopped it.
    void finished(bool stopped);

private:
    // Read on the job's worker threads, replaced on the window's.
    struct Login {
        std::mutex mutex;
        TFtpJob::Prepare prepare;
    };

    std::unique_ptr<TFtpJob> newJob();
    std::vector<TJobItem> unfinished() const;

    std::shared_ptr<Login> login_;
    std::unique_ptr<TFtpJob> job_;
    std::unordered_map<std::string, std::size_t> targets_;  // of the job's items, by direction and target
    std::string site_;
    QTimer saveSoon_;
    bool stopped_ = false;
    bool paused_ = false;  // also for a job made later
    bool held_ = false;    // also for a job made later
};
