#pragma once
// A real pyftpdlib server and an empty local working folder for tolvex-cli runs.
#include "cli/tests/support/CliProcess.h"
#include "tests/support/RandomBytes.h"
#include "tests/support/RealFtpServer.h"
#include "tests/support/ScriptedFtpServer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tolvex::cli::test {

using ::tolvex::test::randomBytes;

class CliAgainstServer : public ::testing::Test {
protected:
    CliAgainstServer() = default;
    // Against a server that keeps names as the bytes they are.
    explicit CliAgainstServer(tolvex::test::RealFtpServer::ByteNames byteNames) : server(byteNames) {}

    // tolvex-cli -P PORT -u tester ARGS... in the local folder, the password from TOLVEX_PASSWORD.
    CliRun runFor(const std::vector<std::string>& args) const;
    CliResult cli(const std::vector<std::string>& args, const std::string& input = {}) const;
    // The same with HOST and -c TEXT after the login options.
    CliResult commands(const std::string& text) const;
    std::string port() const { return std::to_string(server.port()); }

    tolvex::test::RealFtpServer server;
    tolvex::test::TempDir local{"tolvex-cli-local"};
};

// What every run begins with against a scripted server: greeting, USER, PASS and TYPE I.
tolvex::test::ScriptedFtpServer& scriptLogin(tolvex::test::ScriptedFtpServer& server, const std::string& user = "tester",
                                             const std::string& password = "secret");

// tolvex-cli --active -P PORT -u tester ARGS... against a scripted server, the password "secret"
// from the environment.
CliRun runAgainst(const tolvex::test::ScriptedFtpServer& server, const std::vector<std::string>& args);


// Every file (path -> content) and folder (path/ -> "") below root, for comparing two trees.
std::map<std::string, std::string> treeOf(const std::filesystem::path& root);

}  // namespace tolvex::cli::test
