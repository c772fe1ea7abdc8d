#include "cli/Transfers.h"

#include "cli/Errors.h"
#include "cli/LocalNames.h"
#include "cli/RemoteListing.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace tolvex::cli {

namespace fs = std::filesystem;

namespace {

std::string localNameFor(const std::string& remote, const std::optional<std::string>& local)
{
    if (local)
        return *local;
    const std::string name = lastPathPart(remote);
    try {
        requireSafeLocalName(name);
    } catch (const CommandError& e) {
        throw CommandError(std::string(e.what()) + " for " + remote + ": give LOCAL");
    }
    return name;
}

std::string remoteNameFor(const std::string& local, const std::optional<std::string>& remote)
{
    const std::string name = remote.value_or(lastPathPart(local));
    requireOneLineName(name);
    return name;
}

// Sending a folder or a missing file would fail only after the server was asked.
std::int64_t regularFileSize(const std::string& path)
{
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (!fs::exists(status))
        throw CommandError(path + ": no such file");
    if (!fs::is_regular_file(status))
        throw CommandError(path + ": not a regular file");
    const auto size = fs::file_size(path, error);
    if (error)
        throw CommandError(path + ": " + error.message());
    return static_cast<std::int64_t>(size);
}

std::int64_t listedSize(const RemoteEntry& entry)
{
    std::int64_t size = 0;
    const char* end = entry.size.data() + entry.size.size();
    const auto [stop, error] = std::from_chars(entry.size.data(), end, size);
    if (entry.size.empty() || error != std::errc() || stop != end || size < 0)
        throw CommandError(entry.name + ": the listing gives no size ('" + entry.size + "')");
    return size;
}

}  // namespace

void getFile(Session& session, const std::string& remote, const std::optional<std::string>& local)
{
    const std::string target = localNameFor(remote, local);
    TNMFTP& ftp = session.ftp();
    session.transfer(target, 0, [&ftp] { return ftp.BytesRecvd(); }, [&] { ftp.Download(remote, target); });
}

void putFile(Session& session, const std::string& local, const std::optional<std::string>& remote)
{
    const std::string target = remoteNameFor(local, remote);
    regularFileSize(local);
    TNMFTP& ftp = session.ftp();
    session.transfer(target, 0, [&ftp] { return ftp.BytesSent(); }, [&] { ftp.Upload(local, target); });
}

void regetFile(Session& session, const std::string& remote, const std::optional<std::string>& local)
{
    const std::string target = localNameFor(remote, local);
    TNMFTP& ftp = session.ftp();
    std::error_code error;
    if (!fs::exists(target, error)) {
        std::ofstream create(target, std::ios::binary);
        if (!create)
            throw CommandError("cannot create " + target);
    }
    const std::int64_t offset = regularFileSize(target);
    session.transfer(target, offset, [&ftp, offset] { return offset + ftp.BytesRecvd(); },
                     [&] { ftp.DownloadRestore(remote, target); });
}

void reputFile(Session& session, const std::string& local, const std::optional<std::string>& remote)
{
    const std::string target = remoteNameFor(local, remote);
    if (target.find('/') != std::string::npos)
        throw CommandError(target + ": reput takes a name in the current remote folder (cd there first)");
    const std::int64_t size = regularFileSize(local);
    const std::vector<RemoteEntry> entries = listRemote(session);
    const RemoteEntry* entry = findEntry(entries, target);
    if (entry && entry->isFolder())
        throw CommandError(target + ": a remote folder");
    const std::int64_t offset = entry ? listedSize(*entry) : 0;
    if (offset > size)
        throw CommandError(target + ": the remote file (" + std::to_string(offset) +
                           " bytes) is larger than the local one (" + std::to_string(size) + " bytes)");
    if (offset == size && entry)
        return;
    TNMFTP& ftp = session.ftp();
    if (offset == 0) {
        session.transfer(target, 0, [&ftp] { return ftp.BytesSent(); }, [&] { ftp.Upload(local, target); });
        return;
    }
    session.transfer(target, offset, [&ftp] { return ftp.BytesSent(); },
                     [&] { ftp.UploadRestore(local, target, offset); });
}

}  // namespace tolvex::cli
