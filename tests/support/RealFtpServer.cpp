#include "tests/support/RealFtpServer.h"

#include <string_view>
#include <vector>

namespace tolvex::test {

namespace {

// Only the system interpreter has the Debian pyftpdlib package; another python3 may come first on PATH.
constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kLogName = "pyftpdlib.log";

}  // namespace

// A foreign PYTHONHOME or PYTHONPATH would point the system interpreter at another one's modules.
std::vector<std::string> pythonEnvironment() {
    std::vector<std::string> result;
    for (const std::string& text : currentEnvironment()) {
        if (!text.starts_with("PYTHONHOME=") && !text.starts_with("PYTHONPATH=") &&
            !text.starts_with("PYTHONUNBUFFERED=")) {
            result.push_back(text);
        }
    }
    result.emplace_back("PYTHONUNBUFFERED=1");
    return result;
}

RealFtpServer::RealFtpServer(std::string user, std::string password)
    : root_("tolvex-ftp-root"), logDir_("tolvex-ftp-log"), user_(std::move(user)), password_(std::move(password)) {
    process_ = startOnFreePort([this](std::uint16_t port) { return spawn(port); }, greetsOnLoopback,
                               [this] { return log(); }, port_);
}

RealFtpServer::~RealFtpServer() = default;

std::string RealFtpServer::log() const {
    return logDir_.exists(kLogName) ? logDir_.read(kLogName) : std::string();
}

std::unique_ptr<ChildProcess> RealFtpServer::spawn(std::uint16_t port) const {
    return std::make_unique<ChildProcess>(
        std::vector<std::string>{kPython, "-m", "pyftpdlib", "-i", "127.0.0.1", "-p", std::to_string(port), "-w", "-d",
                                 root_.path().string(), "-u", user_, "-P", password_},
        pythonEnvironment(), logDir_.path() / kLogName);
}

}  // namespace tolvex::test
