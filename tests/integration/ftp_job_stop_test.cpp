// Stop while a job's connections are still being made: a worker waiting for a greeting that
// never comes, or pausing between attempts on a server that refuses, ends at once, and nothing
// it was to move is marked failed. The same connections end of themselves once the last file is
// done, or failed unmoved with its folder. And a data connection that breaks under a live control
// connection gets the file again, against the scripted server.
#include "engine/FileTimes.h"
#include "engine/FtpJob.h"
#include "tests/support/ScriptedFtpServer.h"
#include "tests/support/SocketPeer.h"
#include "tests/support/TempDir.h"

#include "platform/MessageQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace tolvex::test {
namespace {

using namespace std::chrono_literals;

class FtpJobStopTest : public ::testing::Test {
protected:
    std::unique_ptr<TFtpJob> job(std::uint16_t port, int connections, const std::vector<std::string>& names = {"a", "b", "c"})
    {
        std::vector<TJobItem> items;
        for (const std::string& name : names)
            items.push_back({TJobItemKind::File, TJobDirection::Download, name, (here.path() / name).string(), -1, {}, -1});
        auto made = std::make_unique<TFtpJob>(std::move(items), [port](TNMFTP& ftp) {
            ftp.Host = "127.0.0.1";
            ftp.Port = port;
            ftp.UserID = "user";
            ftp.Password = "secret";
            ftp.TimeOut = 60000;
        });
        made->Connections = connections;
        made->Backoff = {60s, 60s};
        return made;
    }

    // Stops the job and waits for its end, which must come long before any wait of a minute.
    static void stopAndExpectAQuickEnd(TFtpJob& job)
    {
        const auto stopped = std::chrono::steady_clock::now();
        job.Stop();
        job.Wait();
        EXPECT_LT(std::chrono::steady_clock::now() - stopped, 5s);
        for (std::size_t i = 0; i < job.Count(); ++i)
            EXPECT_EQ(job.Status(i).State, TJobItemState::Waiting) << job.Item(i).Remote << ": " << job.Status(i).Reply;
    }

    static TFtpJob::Prepare loginAt(std::uint16_t port)
    {
        return [port](TNMFTP& ftp) {
            ftp.Host = "127.0.0.1";
            ftp.Port = port;
            ftp.UserID = "user";
            ftp.Password = "secret";
        };
    }

    // A local path below a file: a folder to download into fails there at once.
    std::string folderThatCannotBeMade()
    {
        here.write("taken", "a file where the folder should be");
        return (here.path() / "taken" / "d").string();
    }

    TempDir here{"tolvex-job-stop"};
};

// The kernel completes the handshakes; nobody ever greets.
TEST_F(FtpJobStopTest, AWaitForTheGreetingEndsAtOnce)
{
    PeerListener silent;
    auto waiting = job(silent.port(), 2);
    waiting->Start();
    PeerConnection first = silent.accept();
    PeerConnection second = silent.accept();
    stopAndExpectAQuickEnd(*waiting);
}

TEST_F(FtpJobStopTest, AStopRightAfterTheStartMakesNoConnectionWait)
{
    PeerListener silent;
    auto waiting = job(silent.port(), 4);
    waiting->Start();
    stopAndExpectAQuickEnd(*waiting);
}

// Both are turned away: one connection leaves the job, the last pauses before it tries again.
TEST_F(FtpJobStopTest, APauseBeforeTheNextAttemptEndsAtOnce)
{
    PeerListener full;
    auto refused = job(full.port(), 2);
    refused->Start();
    for (int i = 0; i < 2; ++i) {
        PeerConnection turnedAway = full.accept();
        turnedAway.send("421 Too many connections\r\n");
    }
    // The count changes on a worker's thread and posts nothing to wait on: it is looked at often.
    const auto limit = std::chrono::steady_clock::now() + 10s;
    while (refused->ConnectionsAllowed() != 1 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(refused->ConnectionsAllowed(), 1);
    stopAndExpectAQuickEnd(*refused);
}

// A file cut short, and one whose transfer the server gave up with 426: neither is lost for good.
TEST_F(FtpJobStopTest, ABrokenDataConnectionGetsTheFileAgain)
{
    ScriptedFtpServer server(5s);
    server.send("220 ready\r\n").expect("USER user").send("331 password\r\n").expect("PASS secret")
        .send("230 in\r\n").expect("PWD").send("257 \"/\"\r\n");
    server.expectAny().send("200 PORT ok\r\n").expect("RETR a").send("150 Opening (3 bytes)\r\n")
        .connectData().sendData("a").closeData().send("226 done\r\n");
    server.expect("SIZE a").send("213 3\r\n").expectAny().send("200 PORT ok\r\n").expect("REST 1")
        .send("350 Restarting\r\n").expect("RETR a").send("150 Opening (2 bytes)\r\n").connectData()
        .sendData("bc").closeData().send("226 done\r\n").expect("MDTM a").send("213 20200501120000\r\n");
    server.expectAny().send("200 PORT ok\r\n").expect("RETR b").send("150 Opening (2 bytes)\r\n")
        .connectData().closeData().send("426 Failure reading network stream\r\n");
    server.expectAny().send("200 PORT ok\r\n").expect("RETR b").send("150 Opening (2 bytes)\r\n")
        .connectData().sendData("bb").closeData().send("226 done\r\n").expect("MDTM b")
        .send("213 20200501120000\r\n");
    server.expect("QUIT").send("221 bye\r\n");
    server.start();
    TFtpJob job({{TJobItemKind::File, TJobDirection::Download, "a", (here.path() / "a").string(), 3, {}, -1},
                 {TJobItemKind::File, TJobDirection::Download, "b", (here.path() / "b").string(), 2, {}, -1}},
                loginAt(server.port()));
    job.Connections = 1;
    job.Backoff = {10ms, 10ms};
    job.Start();
    job.Wait();
    for (std::size_t i = 0; i < job.Count(); ++i)
        EXPECT_EQ(job.Status(i).State, TJobItemState::Done) << job.Item(i).Remote << ": " << job.Status(i).Reply;
    EXPECT_EQ(here.read("a"), "abc");
    EXPECT_EQ(here.read("b"), "bb");
    expectScriptPlayed(server);
}

// A fresh upload that the server confirmed is whole and costs no further round trip; a restarted
// one is looked at, since a server may take REST and still store from the start.
TEST_F(FtpJobStopTest, OnlyARestartedUploadHasItsStoredSizeLookedAt)
{
    constexpr std::time_t aMayNoon = 1588334400;
    for (const auto& [name, bytes] : {std::pair{"fresh", "abc"}, std::pair{"up", "abcd"}})
        SetLocalFileTime(here.write(name, bytes).string(), aMayNoon);
    ScriptedFtpServer server(5s);
    server.send("220 ready\r\n").expect("USER user").send("331 password\r\n").expect("PASS secret")
        .send("230 in\r\n").expect("PWD").send("257 \"/\"\r\n");
    server.expectAny().send("200 PORT ok\r\n").expect("STOR fresh").send("150 Go\r\n").connectData()
        .receiveData().send("226 done\r\n").expect("MFMT 20200501120000 fresh").send("213 Modify=20200501120000; fresh\r\n");
    server.expect("SIZE up").send("213 2\r\n").expectAny().send("200 PORT ok\r\n").expect("REST 2")
        .send("350 Restarting\r\n").expect("STOR up").send("150 Go\r\n").connectData().receiveData()
        .send("226 done\r\n").expect("SIZE up").send("213 4\r\n").expect("MFMT 20200501120000 up")
        .send("213 Modify=20200501120000; up\r\n");
    server.expect("QUIT").send("221 bye\r\n");
    server.start();
    TFtpJob job({{TJobItemKind::File, TJobDirection::Upload, "fresh", (here.path() / "fresh").string(), -1, {}, -1},
                 {TJobItemKind::File, TJobDirection::Upload, "up", (here.path() / "up").string(), -1, {}, -1, true}},
                loginAt(server.port()));
    job.Connections = 1;
    job.TransferMode = 0;
    job.Start();
    job.Wait();
    for (std::size_t i = 0; i < job.Count(); ++i)
        EXPECT_EQ(job.Status(i).State, TJobItemState::Done) << job.Item(i).Remote << ": " << job.Status(i).Reply;
    EXPECT_EQ(server.dataReceived(), "abccd");
    expectScriptPlayed(server);
}

// One connection is turned away by a reply that is worth another attempt in a minute, one is never
// greeted; the third moves the only file, and the job ends with it.
TEST_F(FtpJobStopTest, TheEndComesWithTheLastFileWhileOtherConnectionsStillTryToLogIn)
{
    ScriptedFtpServer server(20s);
    server.send("220 ready\r\n").expect("USER user").send("530 Login incorrect\r\n");
    server.acceptControl().send("220 ready\r\n").expect("USER user").send("331 password\r\n").expect("PASS secret")
        .send("230 in\r\n").expect("PWD").send("257 \"/\"\r\n").expect("SIZE a").send("213 3\r\n");
    server.expectAny().send("200 PORT ok\r\n").expect("RETR a").send("150 Opening (3 bytes)\r\n")
        .connectData().sendData("abc").closeData().send("226 done\r\n").expect("MDTM a").send("213 20200501120000\r\n");
    server.expect("QUIT").send("221 bye\r\n");
    server.acceptControl().waitForClientClose();
    server.start();
    auto trying = job(server.port(), 3, {"a"});
    trying->Backoff = {60s};
    trying->Start();
    const bool ended = pumpUntil([&] { return !trying->Running(); }, 10s);
    EXPECT_TRUE(ended) << "the job still runs after its last file";
    if (!ended) {
        trying->Stop();
        trying->Wait();
    }
    EXPECT_EQ(trying->Status(0).State, TJobItemState::Done) << trying->Status(0).Reply;
    EXPECT_EQ(here.read("a"), "abc");
    expectScriptPlayed(server);
}

std::string lineFrom(PeerConnection& peer)
{
    std::string line;
    while (!line.ends_with("\r\n")) {
        const std::string byte = peer.receive(1);
        if (byte.empty())
            break;
        line += byte;
    }
    return line.substr(0, line.size() >= 2 ? line.size() - 2 : 0);
}

// A time found while the file already moves is the one it keeps, and the server is not asked.
TEST_F(FtpJobStopTest, ATimeFoundWhileTheFileMovesIsTheOneItKeepsWithoutAsking)
{
    constexpr std::time_t aMayNoon = 1588334400;
    PeerListener control;
    PeerListener data;
    TFtpJob job({{TJobItemKind::File, TJobDirection::Download, "late", (here.path() / "late").string(), 3, {}, -1}},
                [port = control.port()](TNMFTP& ftp) {
                    ftp.Host = "127.0.0.1";
                    ftp.Port = port;
                    ftp.UserID = "user";
                    ftp.Password = "secret";
                    ftp.Passive = true;
                });
    job.Connections = 1;
    std::atomic<bool> timeSet = false;
    const platform::Handle owner = platform::createTarget([&](const platform::Message&) {
        job.SetTime(0, aMayNoon);
        timeSet = true;
    });
    std::vector<std::string> heard;
    std::thread server([&] {
        PeerConnection peer = control.accept();
        const auto answer = [&](const std::string& reply) {
            heard.push_back(lineFrom(peer));
            peer.send(reply);
        };
        peer.send("220 ready\r\n");
        answer("331 password\r\n");
        answer("230 in\r\n");
        answer("257 \"/\"\r\n");
        answer("229 Entering Extended Passive Mode (|||" + std::to_string(data.port()) + "|)\r\n");
        PeerConnection file = data.accept();
        answer("150 Opening (3 bytes)\r\n");
        file.send("ab");
        // Halfway through the file the job's owner learns its time.
        platform::postMessage(owner, platform::WM_USER, 0, 0);
        const auto limit = std::chrono::steady_clock::now() + 10s;
        while (!timeSet && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(1ms);
        file.send("c");
        file.close();
        peer.send("226 done\r\n");
        answer("221 bye\r\n");
    });
    job.Start();
    job.Wait();
    server.join();
    platform::destroyTarget(owner);
    EXPECT_EQ(job.Status(0).State, TJobItemState::Done) << job.Status(0).Reply;
    EXPECT_TRUE(timeSet);
    EXPECT_EQ(heard, (std::vector<std::string>{"USER user", "PASS secret", "PWD", "EPSV", "RETR late", "QUIT"}));
    EXPECT_EQ(here.read("late"), "abc");
    struct stat st{};
    ASSERT_EQ(::stat((here.path() / "late").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, aMayNoon);
}

// The last items end unmoved, failed with the folder they lie in, while another connection still
// waits for its greeting: that one is broken off as it is after a last file that moved.
TEST_F(FtpJobStopTest, TheEndComesWithTheFailedFolderWhileAConnectionStillWaitsForItsGreeting)
{
    const std::string folder = folderThatCannotBeMade();
    ScriptedFtpServer server(20s);
    // Both connections are accepted before either is greeted, so the one held ungreeted is sure
    // to be logging in when the other finds nothing left.
    server.acceptControl().acceptControl().send("220 ready\r\n").expect("USER user").send("331 password\r\n")
        .expect("PASS secret").send("230 in\r\n").expect("PWD").send("257 \"/\"\r\n").expect("QUIT")
        .send("221 bye\r\n").delay(20s);
    server.start();
    TFtpJob job({{TJobItemKind::Folder, TJobDirection::Download, "d", folder, -1, {}, -1},
                 {TJobItemKind::File, TJobDirection::Download, "d/f", folder + "/f", -1, {}, 0}},
                loginAt(server.port()));
    job.Connections = 2;
    job.Backoff = {60s};
    job.Start();
    const bool ended = pumpUntil([&] { return !job.Running(); }, 5s);
    EXPECT_TRUE(ended) << "the job still runs after its last item failed";
    job.StopAndJoin();
    EXPECT_EQ(job.CountIn(TJobItemState::Failed), 2u);
    EXPECT_EQ(job.Status(1).Reply, "The folder d was not made");
}

// A file listed before the folder it lies in, within a folder that fails: the one connection fails
// them all and ends, rather than waiting on a change only it could have made.
TEST_F(FtpJobStopTest, AFileListedBeforeItsFailedFolderFailsToo)
{
    const std::string outer = folderThatCannotBeMade();
    ScriptedFtpServer server(20s);
    server.send("220 ready\r\n").expect("USER user").send("331 password\r\n").expect("PASS secret")
        .send("230 in\r\n").expect("PWD").send("257 \"/\"\r\n").expect("QUIT").send("221 bye\r\n");
    server.start();
    TFtpJob job({{TJobItemKind::File, TJobDirection::Download, "d/e/f", outer + "/e/f", -1, {}, 2},
                 {TJobItemKind::Folder, TJobDirection::Download, "d", outer, -1, {}, -1},
                 {TJobItemKind::Folder, TJobDirection::Download, "d/e", outer + "/e", -1, {}, 1}},
                loginAt(server.port()));
    job.Connections = 1;
    job.Start();
    const bool ended = pumpUntil([&] { return !job.Running(); }, 5s);
    EXPECT_TRUE(ended) << "the job still runs with nothing it can move";
    job.StopAndJoin();
    EXPECT_EQ(job.CountIn(TJobItemState::Failed), 3u);
    EXPECT_EQ(job.Status(0).Reply, "The folder d/e was not made");
    expectScriptPlayed(server);
}

}  // namespace
}  // namespace tolvex::test
