#include "cli/Transfers.h"

#include "cli/Errors.h"
#include "cli/LocalNames.h"
#include "cli/OneLine.h"
#include "cli/ParallelCopy.h"
#include "cli/Places.h"

#include <fnmatch.h>
#include <glob.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>

namespace tolvex::cli {

namespace fs = std::filesystem;

namespace {

constexpr const char* kStandardOutput = "-";

// A name from the server is called by its word locally, in the server's set; a local name goes
// out in it.
std::string localNameFor(const Session& session, const std::string& remote, const std::optional<std::string>& local)
{
    if (local)
        return *local;
    const std::string name = platform::localName(lastPathPart(remote), session.charset());
    try {
        requireSafeLocalName(name);
    } catch (const CommandError& e) {
        throw CommandError(std::string(e.what()) + " for " + remote + ": give LOCAL");
    }
    return name;
}

std::string remoteNameFor(const Session& session, const std::string& local, const std::optional<std::string>& remote)
{
    const std::string name = remote.value_or(platform::nameToSend(lastPathPart(local), session.charset()));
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

std::optional<std::int64_t> sizeOf(const std::string& text)
{
    std::int64_t size = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, size);
    if (text.empty() || error != std::errc() || stop != end || size < 0)
        return std::nullopt;
    return size;
}

// For the progress line only: SIZE when the server has it, else the listing of its folder.
std::int64_t expectedSize(Session& session, const std::string& remote)
{
    if (!session.showsProgress())
        return 0;
    TNMFTP& ftp = session.ftp();
    try {
        ftp.DoCommand("SIZE " + remote);
        if (ftp.ReplyNumber == 213 && ftp.LastReply.size() > 4)
            if (const auto size = sizeOf(oneLine(ftp.LastReply.substr(4))))
                return *size;
    } catch (const FTPException&) {
        // No SIZE here: the listing may tell.
    }
    if (remote.find('/') != std::string::npos)
        return 0;
    const std::vector<RemoteEntry> entries = listRemote(session);
    const RemoteEntry* entry = findEntry(entries, remote);
    return entry && !entry->isFolder() ? sizeOf(entry->size).value_or(0) : 0;
}

void download(Session& session, const std::string& remote, const std::string& local, std::int64_t total)
{
    requireNoLink(local);
    TNMFTP& ftp = session.ftp();
    session.transfer({local, local, 0, total, [&ftp] { return ftp.BytesRecvd(); }, true}, [&] { ftp.Download(remote, local); });
}

// The engine writes files by position, which a pipe cannot take: the file comes to a private
// temporary file first.
void downloadToStandardOutput(Session& session, const std::string& remote)
{
    const char* folder = std::getenv("TMPDIR");
    std::string path = std::string(folder && *folder ? folder : "/tmp") + "/tolvex-cli-XXXXXX";
    const int fd = ::mkstemp(path.data());
    if (fd < 0)
        throw CommandError("cannot make a temporary file in " + path);
    ::close(fd);
    struct Remove {
        std::string path;
        ~Remove() { std::remove(path.c_str()); }
    } remove{path};
    TNMFTP& ftp = session.ftp();
    const std::string shown = lastPathPart(remote);
    session.transfer({shown, path, 0, expectedSize(session, remote), [&ftp] { return ftp.BytesRecvd(); }},
                     [&] { ftp.Download(remote, path); });
    std::ifstream in(path, std::ios::binary);
    char buffer[65536];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
        if (std::fwrite(buffer, 1, static_cast<std::size_t>(in.gcount()), stdout) != static_cast<std::size_t>(in.gcount()))
            throw CommandError("standard output: write failed");
    if (std::fflush(stdout) != 0)
        throw CommandError("standard output: write failed");
}

void upload(Session& session, const std::string& local, const std::string& remote)
{
    regularFileSize(local);
    TNMFTP& ftp = session.ftp();
    session.transfer({remote, local, 0, 0, [&ftp] { return ftp.BytesSent(); }}, [&] { ftp.Upload(local, remote); });
}

bool hasGlob(const std::string& text) { return text.find_first_of("*?[") != std::string::npos; }

}  // namespace

std::int64_t listedSize(const RemoteEntry& entry)
{
    if (const auto size = sizeOf(entry.size))
        return *size;
    throw CommandError(entry.name + ": the listing gives no size ('" + entry.size + "')");
}

void getFile(Session& session, const std::string& remote, const std::optional<std::string>& local)
{
    if (local == kStandardOutput)
        return downloadToStandardOutput(session, remote);
    const std::string target = localNameFor(session, remote, local);
    download(session, remote, target, expectedSize(session, remote));
}

void putFile(Session& session, const std::string& local, const std::optional<std::string>& remote)
{
    upload(session, local, remoteNameFor(session, local, remote));
}

void regetFile(Session& session, const std::string& remote, const std::optional<std::string>& local)
{
    const std::string target = localNameFor(session, remote, local);
    requireNoLink(target);
    TNMFTP& ftp = session.ftp();
    std::error_code error;
    if (!fs::exists(target, error)) {
        std::ofstream create(target, std::ios::binary);
        if (!create)
            throw CommandError("cannot create " + target);
    }
    const std::int64_t offset = regularFileSize(target);
    session.transfer({target, target, offset, expectedSize(session, remote), [&ftp, offset] { return offset + ftp.BytesRecvd(); },
                      true},
                     [&] { ftp.DownloadRestore(remote, target); });
}

void reputFile(Session& session, const std::string& local, const std::optional<std::string>& remote)
{
    const auto [folder, target] = splitPath(remoteNameFor(session, local, remote));
    const std::int64_t size = regularFileSize(local);
    inRemoteFolder(session, folder, [&, &target = target] {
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
        if (offset == 0)
            return upload(session, local, target);
        TNMFTP& ftp = session.ftp();
        session.transfer({target, local, offset, size, [&ftp] { return ftp.BytesSent(); }},
                         [&] { ftp.UploadRestore(local, target, offset); });
    });
}

namespace {

// The remote folders a folder pattern ("tree/*/docs") names, as whole paths; links are not entered.
std::vector<std::string> matchingFolders(Session& session, const std::string& pattern)
{
    ReturnPoint home(session);
    std::vector<std::string> folders = {pattern.starts_with('/') ? "/" : home.remote()};
    std::size_t at = 0;
    while (at <= pattern.size()) {
        const std::size_t slash = std::min(pattern.find('/', at), pattern.size());
        const std::string part = pattern.substr(at, slash - at);
        at = slash + 1;
        if (part.empty())
            continue;
        std::vector<std::string> next;
        for (const std::string& folder : folders) {
            if (!hasGlob(part)) {
                next.push_back(remotePath(folder, part));
                continue;
            }
            session.ftp().ChangeDir(folder);
            for (const RemoteEntry& entry : listRemote(session))
                if (entry.isFolder() && !entry.isSelfOrParent() && ::fnmatch(part.c_str(), entry.name.c_str(), FNM_PERIOD) == 0)
                    next.push_back(remotePath(folder, entry.name));
        }
        folders = std::move(next);
    }
    home.goBack();
    return folders;
}

}  // namespace

void getMatching(Session& session, const std::vector<std::string>& patterns, int parallel)
{
    for (const std::string& pattern : patterns) {
        const auto [folder, namePattern] = splitPath(pattern);
        const std::vector<std::string> folders =
            hasGlob(folder) ? matchingFolders(session, folder) : std::vector<std::string>{folder};
        std::vector<std::vector<RemoteEntry>> matches(folders.size());
        std::size_t count = 0;
        for (std::size_t i = 0; i < folders.size(); ++i)
            inRemoteFolder(session, folders[i], [&, &namePattern = namePattern] {
                for (const RemoteEntry& entry : listRemote(session))
                    if (!entry.isFolder() && !entry.isSelfOrParent() &&
                        ::fnmatch(namePattern.c_str(), entry.name.c_str(), FNM_PERIOD) == 0)
                        matches[i].push_back(entry);
                count += matches[i].size();
            });
        if (count == 0)
            throw CommandError(pattern + ": no remote file matches");
        // Every name is checked before anything is written: a listed name is no path, and two
        // folders' files of one name would land on one local file.
        std::set<std::string> names;
        const auto localOf = [&session](const RemoteEntry& entry) { return platform::localName(entry.name, session.charset()); };
        for (const std::vector<RemoteEntry>& inFolder : matches)
            for (const RemoteEntry& entry : inFolder) {
                requireSafeListedName(localOf(entry), "");
                requireNoLink(localOf(entry));
                if (!names.insert(localOf(entry)).second)
                    throw CommandError(pattern + ": two matches are named " + localOf(entry) + "; nothing was copied");
            }
        if (parallel > 1) {
            std::vector<TJobItem> items;
            for (std::size_t i = 0; i < folders.size(); ++i)
                for (const RemoteEntry& entry : matches[i])
                    items.push_back({TJobItemKind::File, TJobDirection::Download, folders[i].empty() ? entry.name : remotePath(folders[i], entry.name),
                                     fs::absolute(localOf(entry)).string(), sizeOf(entry.size).value_or(-1), std::nullopt, -1});
            runParallel(session, "mget", std::move(items), parallel);
            continue;
        }
        for (std::size_t i = 0; i < folders.size(); ++i)
            if (!matches[i].empty())
                inRemoteFolder(session, folders[i], [&] {
                    for (const RemoteEntry& entry : matches[i])
                        download(session, entry.name, localOf(entry), sizeOf(entry.size).value_or(0));
                });
    }
}

void putMatching(Session& session, const std::vector<std::string>& patterns, int parallel)
{
    for (const std::string& pattern : patterns) {
        glob_t found{};
        const int result = ::glob(pattern.c_str(), hasGlob(pattern) ? 0 : GLOB_NOCHECK, nullptr, &found);
        std::vector<std::string> files;
        for (std::size_t i = 0; result == 0 && i < found.gl_pathc; ++i)
            files.emplace_back(found.gl_pathv[i]);
        ::globfree(&found);
        std::erase_if(files, [](const std::string& file) {
            std::error_code error;
            return fs::is_directory(file, error);
        });
        if (files.empty())
            throw CommandError(pattern + ": no local file matches");
        if (parallel > 1) {
            std::vector<TJobItem> items;
            for (const std::string& file : files)
                items.push_back({TJobItemKind::File, TJobDirection::Upload, remoteNameFor(session, file, std::nullopt),
                                 fs::absolute(file).string(), -1, std::nullopt, -1});
            runParallel(session, "mput", std::move(items), parallel);
            continue;
        }
        for (const std::string& file : files)
            upload(session, file, remoteNameFor(session, file, std::nullopt));
    }
}

}  // namespace tolvex::cli
