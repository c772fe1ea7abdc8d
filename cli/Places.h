#pragma once
// Working somewhere else for a while: in another remote or local folder, and back.
#include "cli/Session.h"

#include <filesystem>
#include <functional>
#include <string>
#include <utility>

namespace tolvex::cli {

// "a/b/c" is {"a/b", "c"}, "/c" is {"/", "c"}, "c" is {"", "c"}.
std::pair<std::string, std::string> splitPath(const std::string& path);

// name in the remote folder folder; name itself when it is a whole path.
std::string remotePath(const std::string& folder, const std::string& name);

// The remote folder the server reports for PWD.
std::string remoteFolder(Session& session);

// Remembers where both sides are; unless settled, going out of scope goes back there quietly, so
// that a failure leaves both sides as the command found them.
class ReturnPoint {
public:
    explicit ReturnPoint(Session& session);
    ~ReturnPoint();
    ReturnPoint(const ReturnPoint&) = delete;
    ReturnPoint& operator=(const ReturnPoint&) = delete;

    // Both sides are back already.
    void settle() { settled_ = true; }
    // Goes back now; a failure to is the command's.
    void goBack();
    const std::filesystem::path& local() const { return local_; }
    const std::string& remote() const { return remote_; }

private:
    Session& session_;
    std::filesystem::path local_;
    std::string remote_;
    bool settled_ = false;
};

// Runs work in the remote folder folder ("" the current one) and comes back.
void inRemoteFolder(Session& session, const std::string& folder, const std::function<void()>& work);
// Runs work in the local folder folder ("" the current one) and comes back.
void inLocalFolder(const std::string& folder, const std::function<void()>& work);

// Changes the local folder; throws CommandError naming it.
void changeLocalFolder(const std::string& folder);

}  // namespace tolvex::cli
