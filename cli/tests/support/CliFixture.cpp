/*
 * Builds the command lines that tolvex-cli tests run, against the fixture's own server or a
 * scripted one, and reads folders into maps that can be compared. On the fixture, commands() goes
 * through cli(), which takes its run from runFor() and hands it to runCli(). For a scripted
 * server, scriptLogin() queues the login dialogue, and runAgainst() only prepares a run, which the
 * caller may still change before running it.
 */
#include "cli/tests/support/CliFixture.h"


#include <fstream>
#include <iterator>

namespace tolvex::cli::test {

namespace fs = std::filesystem;

CliRun CliAgainstServer::runFor(const std::vector<std::string>& args) const
{
    CliRun run;
    // The plain server: what these runs show is plain FTP, without the warning of "--tls auto".
    run.args = {"--tls", "off", "-P", port(), "-u", server.user()};
    // The login options stand first because words after HOST belong to the command and are no
    // longer read as options.
    run.args.insert(run.args.end(), args.begin(), args.end());
    run.environment["TOLVEX_PASSWORD"] = server.password();
    run.directory = local.path();
    return run;
}

CliResult CliAgainstServer::cli(const std::vector<std::string>& args, const std::string& input) const
{
    CliRun run = runFor(args);
    run.input = input;
    return runCli(run);
}

CliResult CliAgainstServer::commands(const std::string& text) const { return cli({"-c", text, "127.0.0.1"}); }

tolvex::test::ScriptedFtpServer& scriptLogin(tolvex::test::ScriptedFtpServer& server, const std::string& user,
                                             const std::string& password)
{
    // With FEAT refused, the script goes straight on to TYPE I. The reference returned lets the
    // caller append the rest of its dialogue.
    return server.send("220 ready\r\n")
        .expect("USER " + user)
        .send("331 password\r\n")
        .expect("PASS " + password)
        .send("230 in\r\n")
        .expect("FEAT")
        .send("500 FEAT not understood\r\n")
        .expect("TYPE I")
        .send("200 binary\r\n");
}

CliRun runAgainst(const tolvex::test::ScriptedFtpServer& server, const std::vector<std::string>& args)
{
    CliRun run;
    run.args = {"--tls", "off", "--active", "-P", std::to_string(server.port()), "-u", "tester"};
    run.args.insert(run.args.end(), args.begin(), args.end());
    run.environment["TOLVEX_PASSWORD"] = "secret";
    return run;
}

std::map<std::string, std::string> treeOf(const fs::path& root)
{
    std::map<std::string, std::string> tree;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        const std::string relative = fs::relative(entry.path(), root).string();
        if (entry.is_directory()) {
            // An empty file has the same value; the slash in the key tells the folder apart from
            // it.
            tree[relative + "/"] = "";
            continue;
        }
        std::ifstream in(entry.path(), std::ios::binary);
        tree[relative] = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return tree;
}

}  // namespace tolvex::cli::test
