#include "engine/FtpJobWorker.h"

#include "engine/FileTimes.h"
#include "engine/FolderReply.h"
#include "engine/ScopedValue.h"
#include "platform/Threads.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The file stopped short, or the connection went while it moved: worth another attempt.
class BrokenTransfer : public Exception {
public:
    using Exception::Exception;
};

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// The server would take no more connections now; another connection's work is not lost.
bool isRefusal(const Exception& e)
{
    if (const auto* socket = dynamic_cast<const ESockError*>(&e); socket && socket->Code == platform::WSAECONNREFUSED)
        return true;
    const std::string text = lower(e.Message);
    return text.starts_with("421") || (text.starts_with("530") && text.find("too many") != std::string::npos);
}

// The file's data connection broke while the control connection lived on: the engine found it
// cut short, or the server said so with a 4xx reply, which the protocol makes transient.
bool brokenUnderLiveControl(const Exception& e, const TNMFTP& ftp)
{
    if (dynamic_cast<const FTPException*>(&e))
        return ftp.ReplyNumber >= 400 && ftp.ReplyNumber < 500;
    return dynamic_cast<const ESockError*>(&e) && e.Message.starts_with("Transfer incomplete");
}

// The text after the reply code.
std::string replyText(const std::string& reply)
{
    std::string text = reply.size() > 4 ? reply.substr(4) : std::string();
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    return text;
}

std::int64_t localSize(const std::string& path)
{
    std::error_code error;
    const auto size = fs::file_size(path, error);
    return error ? -1 : static_cast<std::int64_t>(size);
}

}  // namespace

void TFtpJob::Worker::start() { thread_ = platform::startThread([this] { run(); }); }

void TFtpJob::Worker::join()
{
    if (thread_.joinable())
        thread_.join();
}

void TFtpJob::Worker::breakOff()
{
    std::lock_guard lock(mutex_);
    if (target_)
        platform::postMessage(target_, platform::WM_USER, 0, 0);
}

void TFtpJob::Worker::breakOffLogin()
{
    std::lock_guard lock(mutex_);
    if (target_)
        platform::postMessage(target_, platform::WM_USER, 1, 0);
}

void TFtpJob::Worker::run()
{
    platform::ThreadLoop loop;
    {
        TNMFTP ftp(nullptr);
        job_.prepare_(ftp);
        {
            std::lock_guard lock(mutex_);
            // A login is broken off only while nothing has come back to be moved meanwhile.
            target_ = platform::createTarget([this, &ftp](const platform::Message& m) {
                if (m.wParam == 0 || (connecting_ && job_.nothingLeft()))
                    ftp.Abort();
            });
        }
        work(ftp);
        {
            std::lock_guard lock(mutex_);
            platform::destroyTarget(target_);
            target_ = 0;
        }
        try {
            ftp.Disconnect();
        } catch (const Exception&) {
            // the job is over for this connection either way
        }
    }
}

void TFtpJob::Worker::work(TNMFTP& ftp)
{
    std::string failure;
    const Login login = connect(ftp, false, failure);
    std::optional<std::string> lost;
    if (login == Login::Failed)
        lost = failure;
    bool tookLast = login == Login::Needless;  // take() said there is nothing more, or the login did
    while (login == Login::Done && !lost && !tookLast)
        if (const std::optional<std::size_t> index = job_.take())
            lost = move(ftp, *index);
        else
            tookLast = true;
    if (lost == needlessText) {
        tookLast = true;
    } else if (lost && job_.alone() && !job_.stopping()) {
        // The last connection that cannot go on fails what is left, so that the job ends.
        failRest(*lost);
        tookLast = true;
    }
    job_.workerEnded(login == Login::Refused || lost == refusedText, tookLast);
}

TFtpJob::Worker::Login TFtpJob::Worker::connect(TNMFTP& ftp, bool again, std::string& failure)
{
    const ScopedValue connecting(connecting_, true);
    for (std::size_t attempt = 0;; ++attempt) {
        // A job stopped before this connection could be broken off makes no connect to wait on.
        if (job_.stopping()) {
            failure = "The job was stopped";
            return Login::Failed;
        }
        // Nor does one whose work the others have finished meanwhile.
        if (job_.leaveIfNothingLeft())
            return Login::Needless;
        try {
            if (again)
                ftp.Disconnect();
            again = true;
            ftp.Connect();
            if (job_.TransferMode)
                ftp.Mode(job_.TransferMode);
            if (!job_.RemoteBase.empty()) {
                ftp.ChangeDir(job_.RemoteBase);
                home_ = job_.RemoteBase;
            } else if (home_.empty()) {
                ftp.DoCommand("PWD");
                home_ = QuotedFolder(ftp.LastReply);
            }
            return Login::Done;
        } catch (const Exception& e) {
            failure = e.what();
            if (isRefusal(e) && job_.refused())
                return Login::Refused;
        }
        if (attempt >= job_.Backoff.size() || !job_.sleepUnlessStopped(job_.Backoff[attempt]))
            return Login::Failed;
    }
}

std::optional<std::string> TFtpJob::Worker::move(TNMFTP& ftp, std::size_t index)
{
    for (std::size_t attempt = 0;; ++attempt) {
        try {
            moveOnce(ftp, index, attempt > 0);
            job_.settle(index, TJobItemState::Done);
            return std::nullopt;
        } catch (const Exception& e) {
            if (job_.stopping()) {
                job_.settle(index, TJobItemState::Waiting);
                return e.what();
            }
            const bool broken = dynamic_cast<const BrokenTransfer*>(&e) || !ftp.Connected || brokenUnderLiveControl(e, ftp);
            if (!broken || attempt >= job_.Backoff.size()) {
                job_.settle(index, TJobItemState::Failed, e.what());
                return ftp.Connected ? std::nullopt : reconnect(ftp);
            }
            // A connection that stays up gets the file again after a pause; a lost one comes
            // back first, with pauses of its own.
            if (ftp.Connected && !job_.sleepUnlessStopped(job_.Backoff[attempt])) {
                job_.settle(index, TJobItemState::Waiting);
                return e.what();
            }
            if (!ftp.Connected)
                if (const std::optional<std::string> lost = reconnect(ftp)) {
                    job_.settle(index, TJobItemState::Waiting);  // for another connection, or the end
                    return lost;
                }
        }
    }
}

std::optional<std::string> TFtpJob::Worker::reconnect(TNMFTP& ftp)
{
    std::string failure;
    switch (connect(ftp, true, failure)) {
    case Login::Done:
        return std::nullopt;
    case Login::Refused:
        return refusedText;
    case Login::Needless:
        return needlessText;
    case Login::Failed:
        break;
    }
    return failure;
}

void TFtpJob::Worker::moveOnce(TNMFTP& ftp, std::size_t index, bool again)
{
    const TJobItem item = job_.itemAt(index);
    if (item.Kind == TJobItemKind::Folder)
        makeFolder(ftp, item);
    else if (item.Direction == TJobDirection::Download)
        download(ftp, index, item);
    else
        upload(ftp, index, item, again);
}

void TFtpJob::Worker::makeFolder(TNMFTP& ftp, const TJobItem& item)
{
    if (item.Direction == TJobDirection::Download) {
        std::error_code error;
        fs::create_directories(item.Local, error);
        if (error || !fs::is_directory(item.Local))
            throw Exception(item.Local + ": cannot make the folder" + (error ? ": " + error.message() : ""));
        return;
    }
    try {
        ftp.MakeDir(item.Remote);
    } catch (const FTPException&) {
        // Already there is as good as made; anything else is the folder's failure.
        const std::string refusal = ftp.LastReply;
        try {
            ftp.ChangeDir(item.Remote);
        } catch (const FTPException&) {
            throw FTPException(refusal);
        }
        ftp.ChangeDir(home_);
    }
}

void TFtpJob::Worker::download(TNMFTP& ftp, std::size_t index, const TJobItem& item)
{
    const std::string part = item.Local + PartSuffix;
    std::error_code ignored;
    if (item.Resume && !fs::exists(fs::symlink_status(part, ignored)) && fs::is_regular_file(fs::symlink_status(item.Local, ignored)))
        fs::rename(item.Local, part, ignored);
    const std::int64_t have = localSize(part);
    // In ASCII the sizes of the two sides need not agree, so they prove nothing. A fresh file
    // whose listing gave its size is held to that, without a round trip to ask again.
    const bool ask = binary() && (have > 0 || item.Size < 0);
    const std::int64_t size = ask ? remoteSize(ftp, item.Remote).value_or(-1) : -1;  // -1: unknown
    const std::int64_t expected = size >= 0 ? size : binary() ? item.Size : -1;
    // A part is kept only while it can still be the start of the same file.
    const bool resume = have > 0 && size >= 0 && have <= size && (item.Size < 0 || item.Size == size);
    watchProgress(ftp, index, resume ? have : 0);
    if (resume)
        ftp.DownloadRestore(item.Remote, part);
    else
        ftp.Download(item.Remote, part);
    const std::int64_t got = localSize(part);
    // A listing older than the file gave another size; the server's own count settles it.
    const bool whole = expected < 0 || got == expected || (!ask && ftp.Connected && remoteSize(ftp, item.Remote) == got);
    if (!ftp.Connected || !whole)
        throw BrokenTransfer(item.Remote + ": " + std::to_string(got) + " of " + std::to_string(expected) +
                             " bytes arrived");
    std::error_code error;
    fs::rename(part, item.Local, error);
    if (error)
        throw Exception(item.Local + ": " + error.message());
    if (!job_.KeepTimes)
        return;
    const std::optional<std::time_t> known = job_.timeOf(index);
    const std::optional<std::time_t> time = known ? known : remoteTime(ftp, item.Remote);
    if (time)
        SetLocalFileTime(item.Local, *time);
}

void TFtpJob::Worker::upload(TNMFTP& ftp, std::size_t index, const TJobItem& item, bool again)
{
    const std::int64_t size = localSize(item.Local);
    if (size < 0)
        throw EFOpenError(item.Local);
    // What a broken upload left on the server is kept only while it is no longer than the file.
    const std::optional<std::int64_t> there =
        (again || item.Resume) && binary() ? remoteSize(ftp, item.Remote) : std::nullopt;
    const bool resume = there && *there > 0 && *there <= size;
    watchProgress(ftp, index, resume ? *there : 0);
    if (resume)
        ftp.UploadRestore(item.Local, item.Remote, *there);
    else
        ftp.Upload(item.Local, item.Remote);
    if (!ftp.Connected)
        throw BrokenTransfer(item.Remote + ": the connection closed during the upload");
    // A fresh upload is whole once the server has confirmed it: the engine fails one that sent
    // less than the file. A server may take REST and still store from the start: a restart
    // is looked at.
    const std::optional<std::int64_t> stored = resume && binary() ? remoteSize(ftp, item.Remote) : std::nullopt;
    if (stored && *stored != size)
        throw BrokenTransfer(item.Remote + ": " + std::to_string(*stored) + " of " + std::to_string(size) +
                             " bytes stored");
    if (job_.KeepTimes)
        keepRemoteTime(ftp, item);
}

std::optional<std::int64_t> TFtpJob::Worker::remoteSize(TNMFTP& ftp, const std::string& path)
{
    try {
        ftp.DoCommand("SIZE " + path);
    } catch (const FTPException&) {
        return std::nullopt;
    }
    const std::string text = replyText(ftp.LastReply);
    if (ftp.ReplyNumber != 213 || text.empty() || !std::all_of(text.begin(), text.end(), ::isdigit) || text.size() > 18)
        return std::nullopt;
    return std::stoll(text);
}

std::optional<std::time_t> TFtpJob::Worker::remoteTime(TNMFTP& ftp, const std::string& path)
{
    try {
        return ftp.ModifiedTime(path);
    } catch (const FTPException&) {
        return std::nullopt;
    }
}

void TFtpJob::Worker::keepRemoteTime(TNMFTP& ftp, const TJobItem& item)
{
    const std::optional<std::time_t> time = item.Time ? item.Time : LocalFileTime(item.Local);
    if (mfmtRefused_ || !time)
        return;
    try {
        ftp.DoCommand("MFMT " + FormatFtpTime(*time) + " " + item.Remote);
    } catch (const FTPException&) {
        // A server without MFMT keeps its own time; it is not asked again.
        mfmtRefused_ = ftp.ReplyNumber >= 500 && ftp.ReplyNumber <= 502;
    }
}

void TFtpJob::Worker::watchProgress(TNMFTP& ftp, std::size_t index, std::int64_t offset)
{
    using Clock = std::chrono::steady_clock;
    const auto started = Clock::now();
    auto shown = std::make_shared<Clock::time_point>(started);
    job_.progress(index, offset, 0);
    const auto report = [this, &ftp, index, offset, started, shown](bool sent) {
        const auto now = Clock::now();
        if (now - *shown < std::chrono::milliseconds(100))
            return;
        *shown = now;
        const std::int64_t moved = sent ? ftp.BytesSent() : ftp.BytesRecvd();
        const double seconds = std::chrono::duration<double>(now - started).count();
        job_.progress(index, offset + moved, seconds > 0 ? double(moved) / seconds : 0);
    };
    ftp.OnPacketRecvd = [report](TComponent*) { report(false); };
    ftp.OnPacketSent = [report](TComponent*) { report(true); };
}

void TFtpJob::Worker::failRest(const std::string& reason)
{
    while (const std::optional<std::size_t> index = job_.take())
        job_.settle(*index, TJobItemState::Failed, reason);
}
