#pragma once
// One connection of a TFtpJob: its thread logs in, takes files off the job's list and moves
// them, and comes back after a drop to resume the file it was moving.
#include "engine/FtpJob.h"

class TFtpJob::Worker {
public:
    explicit Worker(TFtpJob& job) : job_(job) {}
    ~Worker() { join(); }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    void start();
    void join();
    // From any thread: breaks off the transfer that runs now.
    void breakOff();
    // From any thread: breaks off a login still under way, if the job is left with nothing to
    // move by the time this thread hears of it.
    void breakOffLogin();

private:
    // Needless: nothing was left to move, and the worker no longer takes work.
    enum class Login : std::uint8_t { Done, Refused, Failed, Needless };
    // The reason of a connection that left because the server would not have it.
    static constexpr const char* refusedText = "The server takes no more connections";
    // The reason of one that came back after a drop to find nothing left to move.
    static constexpr const char* needlessText = "Nothing is left to move";

    void run();
    void work(TNMFTP& ftp);
    // Connects and logs in, trying again after the job's waits; failure holds the last reason.
    Login connect(TNMFTP& ftp, bool again, std::string& failure);
    // Why the connection is gone for good; none while it serves.
    std::optional<std::string> move(TNMFTP& ftp, std::size_t index);
    std::optional<std::string> reconnect(TNMFTP& ftp);
    // again: an earlier attempt broke off, so what it left may be resumed.
    void moveOnce(TNMFTP& ftp, std::size_t index, bool again);
    void makeFolder(TNMFTP& ftp, const TJobItem& item);
    void download(TNMFTP& ftp, std::size_t index, const TJobItem& item);
    void upload(TNMFTP& ftp, std::size_t index, const TJobItem& item, bool again);
    std::optional<std::int64_t> remoteSize(TNMFTP& ftp, const std::string& path);
    void keepRemoteTime(TNMFTP& ftp, const TJobItem& item);
    std::optional<std::time_t> remoteTime(TNMFTP& ftp, const std::string& path);
    void watchProgress(TNMFTP& ftp, std::size_t index, std::int64_t offset);
    void failRest(const std::string& reason);
    bool binary() const { return job_.TransferMode != 1; }

    TFtpJob& job_;
    std::thread thread_;
    std::mutex mutex_;
    platform::Handle target_ = 0;  // on the worker's loop, while it runs
    std::string home_;  // where the login left the connection, or the job's RemoteBase
    bool connecting_ = false;  // on the worker's thread
    bool mfmtRefused_ = false;
};
