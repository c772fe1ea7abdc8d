/*
 * Moves the session's remote folder or the process's local one for a piece of work and moves it
 * back afterwards. The helpers go back openly when the work succeeds, so that a failed return is
 * reported, and quietly when it throws, so that the first failure is the one seen. Paths are split
 * and joined as plain text, without asking the server.
 */
#include "cli/Places.h"

#include "cli/Errors.h"
#include "cli/PwdReply.h"

#include <system_error>

namespace tolvex::cli {

namespace fs = std::filesystem;

std::pair<std::string, std::string> splitPath(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {"", path};
    // The root keeps its slash, as an empty folder stands for the current one.
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

std::string remotePath(const std::string& folder, const std::string& name)
{
    if (name.starts_with('/'))
        return name;
    return folder.ends_with('/') ? folder + name : folder + "/" + name;
}

std::string remoteFolder(Session& session)
{
    TNMFTP& ftp = session.ftp();
    ftp.DoCommand("PWD");
    return folderOfPwdReply(ftp.LastReply);
}

void changeLocalFolder(const std::string& folder)
{
    std::error_code error;
    fs::current_path(folder, error);
    if (error)
        throw CommandError(folder + ": " + error.message());
}

ReturnPoint::ReturnPoint(Session& session) : session_(session), local_(fs::current_path()), remote_(remoteFolder(session)) {}

ReturnPoint::~ReturnPoint()
{
    if (settled_)
        return;
    std::error_code ignored;
    fs::current_path(local_, ignored);
    try {
        if (session_.connected())
            session_.ftp().ChangeDir(remote_);
    } catch (...) {
        // The command's own failure is the one to report.
    }
}

void ReturnPoint::goBack()
{
    // Set first, so that when a step below throws, the destructor does not try again.
    settled_ = true;
    changeLocalFolder(local_.string());
    session_.ftp().ChangeDir(remote_);
}

void inRemoteFolder(Session& session, const std::string& folder, const std::function<void()>& work)
{
    if (folder.empty())
        return work();
    // Made before the move, as it asks the server for the present folder; if ChangeDir or work
    // throws, its destructor goes back.
    ReturnPoint back(session);
    session.ftp().ChangeDir(folder);
    work();
    back.goBack();
}

void inLocalFolder(const std::string& folder, const std::function<void()>& work)
{
    if (folder.empty())
        return work();
    const fs::path home = fs::current_path();
    // Outside the try: a failed change leaves the folder as it was.
    changeLocalFolder(folder);
    try {
        work();
    } catch (...) {
        std::error_code ignored;
        fs::current_path(home, ignored);
        throw;
    }
    changeLocalFolder(home.string());
}

}  // namespace tolvex::cli
