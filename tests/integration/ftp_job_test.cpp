// TFtpJob against pyftpdlib: many files over several connections, a server that limits them,
// refuses to connect or drops one mid-file, and the times of the files kept both ways.
#include "engine/FileTimes.h"
#include "engine/FtpJob.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LoopbackSocket.h"
#include "tests/support/RandomBytes.h"
#include "tests/support/RealFtpServer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <numeric>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tolvex::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::time_t aMayNoon = 1588334400;  // 2020-05-01 12:00:00 UTC

std::time_t modified(const fs::path& path)
{
    struct stat st{};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mtime;
}

class FtpJobTest : public ::testing::Test {
protected:
    explicit FtpJobTest(RealFtpServer::Limits limits = {}) : server(limits) {}

    TFtpJob::Prepare prepare() const
    {
        return [port = server.port(), user = server.user(), password = server.password(), passive = passive](TNMFTP& ftp) {
            ftp.Host = "127.0.0.1";
            ftp.Port = port;
            ftp.UserID = user;
            ftp.Password = password;
            ftp.Passive = passive;
            ftp.TimeOut = 20000;
        };
    }

    std::unique_ptr<TFtpJob> job(std::vector<TJobItem> items, int connections)
    {
        auto made = std::make_unique<TFtpJob>(std::move(items), prepare());
        made->Connections = connections;
        made->TransferMode = 2;
        made->Backoff = {20ms, 50ms, 100ms};
        return made;
    }

    static void run(TFtpJob& job)
    {
        job.Start();
        job.Wait();
    }

    static void expectAllDone(const TFtpJob& job)
    {
        for (std::size_t i = 0; i < job.Count(); ++i)
            EXPECT_EQ(job.Status(i).State, TJobItemState::Done) << job.Item(i).Remote << ": " << job.Status(i).Reply;
    }

    // Files in folders below name, each folder listed before its files.
    std::vector<TJobItem> tree(TJobDirection direction, const std::string& name, int folders, int files)
    {
        std::vector<TJobItem> items;
        items.push_back({TJobItemKind::Folder, direction, name, (here.path() / name).string(), -1, {}, -1});
        for (int f = 0; f < folders; ++f) {
            const std::string folder = name + "/d" + std::to_string(f);
            items.push_back({TJobItemKind::Folder, direction, folder, (here.path() / folder).string(), -1, {}, 0});
            const auto parent = static_cast<std::int64_t>(items.size() - 1);
            for (int i = 0; i < files; ++i) {
                const std::string file = folder + "/f" + std::to_string(i);
                items.push_back({TJobItemKind::File, direction, file, (here.path() / file).string(), -1, {}, parent});
            }
        }
        return items;
    }

    RealFtpServer server;
    TempDir here{"tolvex-job"};
    bool passive = true;
};

// Each connection's data channel, passive or active, is its own while the others run.
class FtpJobModesTest : public FtpJobTest, public ::testing::WithParamInterface<bool> {
protected:
    FtpJobModesTest() { passive = GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(DataModes, FtpJobModesTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& mode) { return mode.param ? "Passive" : "Active"; });

TEST_P(FtpJobModesTest, FourConnectionsCopyATreeUpAndBackWithItsTimes)
{
    std::vector<TJobItem> up = tree(TJobDirection::Upload, "t", 3, 6);
    for (std::size_t i = 0; i < up.size(); ++i)
        if (up[i].Kind == TJobItemKind::File) {
            here.write(up[i].Remote, randomBytes(1 + i * 7919 % 70000, static_cast<unsigned>(i)));
            SetLocalFileTime(up[i].Local, aMayNoon + static_cast<std::time_t>(i));
        } else {
            fs::create_directories(up[i].Local);
        }
    auto upload = job(up, 4);
    run(*upload);
    expectAllDone(*upload);
    EXPECT_EQ(upload->ConnectionsAllowed(), 4);

    fs::rename(here.path() / "t", here.path() / "sent");
    auto download = job(tree(TJobDirection::Download, "t", 3, 6), 4);
    run(*download);
    expectAllDone(*download);
    for (std::size_t i = 0; i < up.size(); ++i) {
        if (up[i].Kind != TJobItemKind::File)
            continue;
        const fs::path sent = fs::path("sent") / fs::path(up[i].Remote).lexically_relative("t");
        EXPECT_EQ(server.files().read(up[i].Remote), here.read(sent)) << up[i].Remote;
        EXPECT_EQ(here.read(up[i].Remote), here.read(sent)) << up[i].Remote;
        EXPECT_EQ(modified(server.root() / up[i].Remote), aMayNoon + static_cast<std::time_t>(i)) << up[i].Remote;
        EXPECT_EQ(modified(up[i].Local), aMayNoon + static_cast<std::time_t>(i)) << up[i].Remote;
        EXPECT_FALSE(fs::exists(up[i].Local + TFtpJob::PartSuffix));
    }
}

TEST_F(FtpJobTest, OneConnectionMovesTheListInItsOrder)
{
    std::vector<TJobItem> items = tree(TJobDirection::Download, "o", 2, 4);
    for (const TJobItem& item : items)
        if (item.Kind == TJobItemKind::File)
            server.files().write(item.Remote, item.Remote);
        else
            server.files().mkdir(item.Remote);
    auto one = job(items, 1);
    std::vector<std::size_t> seen;
    one->OnItem = [&](std::size_t index) {
        if (std::find(seen.begin(), seen.end(), index) == seen.end())
            seen.push_back(index);
    };
    run(*one);
    expectAllDone(*one);
    std::vector<std::size_t> inOrder(items.size());
    std::iota(inOrder.begin(), inOrder.end(), 0);
    EXPECT_EQ(seen, inOrder);
}

TEST_F(FtpJobTest, AFileThatFailsIsMarkedWithTheReplyAndTheRestArrive)
{
    std::vector<TJobItem> items;
    for (const std::string name : {"a", "missing", "b"}) {
        if (name != "missing")
            server.files().write(name, randomBytes(5000, name[0]));
        items.push_back({TJobItemKind::File, TJobDirection::Download, name, (here.path() / name).string(), -1, {}, -1});
    }
    auto failing = job(items, 2);
    run(*failing);
    EXPECT_EQ(failing->CountIn(TJobItemState::Done), 2u);
    EXPECT_EQ(failing->Status(1).State, TJobItemState::Failed);
    EXPECT_TRUE(failing->Status(1).Reply.starts_with("550")) << failing->Status(1).Reply;
    EXPECT_EQ(here.read("a"), randomBytes(5000, 'a'));
    EXPECT_EQ(here.read("b"), randomBytes(5000, 'b'));
    EXPECT_FALSE(fs::exists(here.path() / "missing"));
}

// A part left by an earlier attempt is resumed only when it can be the start of the file.
TEST_F(FtpJobTest, ALeftPartIsResumedOrStartedAgain)
{
    const std::string whole = randomBytes(300000, 5);
    struct Case {
        const char* name;
        std::string part;
    };
    const Case cases[] = {
        {"prefix", whole.substr(0, 120000)},
        {"longer", whole + "tail that is not on the server"},
    };
    std::vector<TJobItem> items;
    for (const Case& c : cases) {
        server.files().write(c.name, whole);
        here.write(std::string(c.name) + TFtpJob::PartSuffix, c.part);
        items.push_back({TJobItemKind::File, TJobDirection::Download, c.name, (here.path() / c.name).string(), -1, {}, -1});
    }
    auto resumed = job(items, 1);
    run(*resumed);
    expectAllDone(*resumed);
    for (const Case& c : cases) {
        EXPECT_EQ(here.read(c.name), whole) << c.name;
        EXPECT_FALSE(here.exists(std::string(c.name) + TFtpJob::PartSuffix)) << c.name;
    }
    EXPECT_NE(server.log().find("prefix completed=1 bytes=180000"), std::string::npos) << server.log();
}

// Items added while the job runs are taken up, also the one added just as the last worker
// found nothing left and was on its way out.
TEST_F(FtpJobTest, ItemsAddedWhileItRunsAreAllMoved)
{
    constexpr int chained = 6;
    for (int i = 0; i < chained; ++i)
        server.files().write("c" + std::to_string(i), randomBytes(3000 + i, static_cast<unsigned>(i)));
    const auto item = [this](int i) {
        const std::string name = "c" + std::to_string(i);
        return TJobItem{TJobItemKind::File, TJobDirection::Download, name, (here.path() / name).string(), -1, {}, -1};
    };
    auto growing = job({item(0)}, 2);
    int added = 1;
    growing->OnItem = [&](std::size_t index) {
        if (growing->Status(index).State == TJobItemState::Done && index + 1 == growing->Count() && added < chained)
            growing->Add(item(added++));
    };
    run(*growing);
    ASSERT_EQ(growing->Count(), std::size_t(chained));
    expectAllDone(*growing);
    for (int i = 0; i < chained; ++i)
        EXPECT_EQ(here.read("c" + std::to_string(i)), randomBytes(3000 + i, static_cast<unsigned>(i)));
}

// A held job logs its connections in before it has any work and moves what comes later over
// them; only its release lets it end.
TEST_F(FtpJobTest, AHeldJobLogsInAtOnceAndMovesWhatComesLaterOverTheSameConnections)
{
    constexpr int files = 5;
    for (int i = 0; i < files; ++i)
        server.files().write("h" + std::to_string(i), randomBytes(2000 + i, static_cast<unsigned>(i)));
    auto held = job({}, 2);
    held->Hold();
    held->Start();
    const auto logins = [this] {
        const std::string log = server.log();
        std::size_t count = 0;
        for (std::size_t at = log.find("logged in"); at != std::string::npos; at = log.find("logged in", at + 1))
            ++count;
        return count;
    };
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (logins() < 2 && std::chrono::steady_clock::now() < deadline)
        platform::waitAndPump(std::chrono::steady_clock::now() + 20ms);
    ASSERT_EQ(logins(), 2u) << server.log();
    platform::processMessages();
    EXPECT_TRUE(held->Running());
    held->Add({TJobItemKind::Folder, TJobDirection::Download, "in", (here.path() / "in").string(), -1, {}, -1});
    for (int i = 0; i < files; ++i) {
        const std::string name = "h" + std::to_string(i);
        held->Add({TJobItemKind::File, TJobDirection::Download, name, (here.path() / "in" / name).string(), -1, {}, 0});
    }
    held->Release();
    held->Wait();
    expectAllDone(*held);
    for (int i = 0; i < files; ++i)
        EXPECT_EQ(here.read("in/h" + std::to_string(i)), randomBytes(2000 + i, static_cast<unsigned>(i)));
    EXPECT_EQ(logins(), 2u) << server.log();
}

// Going on from what the target holds: the rest only, both ways.
TEST_F(FtpJobTest, AResumedItemMovesOnlyTheRest)
{
    const std::string whole = randomBytes(200000, 3);
    here.write("down", whole.substr(0, 50000));
    server.files().write("down", whole);
    here.write("up", whole);
    server.files().write("up", whole.substr(0, 70000));
    std::vector<TJobItem> items{
        {TJobItemKind::File, TJobDirection::Download, "down", (here.path() / "down").string(), -1, {}, -1, true},
        {TJobItemKind::File, TJobDirection::Upload, "up", (here.path() / "up").string(), -1, {}, -1, true},
    };
    auto resumed = job(items, 1);
    run(*resumed);
    expectAllDone(*resumed);
    EXPECT_TRUE(here.read("down") == whole);
    EXPECT_FALSE(here.exists(std::string("down") + TFtpJob::PartSuffix));
    EXPECT_TRUE(server.files().read("up") == whole);
    const std::string log = server.log();
    EXPECT_NE(log.find("down completed=1 bytes=150000"), std::string::npos) << log;
    EXPECT_NE(log.find("up completed=1 bytes=130000"), std::string::npos) << log;
}

// The listing said one size and the file has another by now: the server's count settles it at
// once, without the pause before another attempt.
TEST_F(FtpJobTest, AFileThatChangedSinceItsListingArrivesWholeWithoutAPause)
{
    const std::string now = randomBytes(5000, 3);
    server.files().write("grown", now);
    auto grown = job({{TJobItemKind::File, TJobDirection::Download, "grown", (here.path() / "grown").string(), 10, {}, -1}}, 1);
    grown->Backoff = {30s};
    const auto started = std::chrono::steady_clock::now();
    run(*grown);
    expectAllDone(*grown);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_EQ(here.read("grown"), now);
}

class FtpJobTwoConnectionsTest : public FtpJobTest {
protected:
    FtpJobTwoConnectionsTest() : FtpJobTest(RealFtpServer::Limits{0, 2, 0}) {}
};

TEST_F(FtpJobTwoConnectionsTest, RefusedConnectionsLowerTheCountAndNothingIsSkipped)
{
    std::vector<TJobItem> items;
    for (const std::string name : {"n0", "n1", "n2", "n3", "n4", "n5", "n6", "n7", "n8", "n9", "n10", "n11"}) {
        server.files().write(name, randomBytes(20000, static_cast<unsigned>(items.size())));
        items.push_back({TJobItemKind::File, TJobDirection::Download, name, (here.path() / name).string(), -1, {}, -1});
    }
    auto limited = job(items, 4);
    run(*limited);
    expectAllDone(*limited);
    EXPECT_EQ(limited->ConnectionsAllowed(), 2);
    for (const TJobItem& item : items)
        EXPECT_EQ(here.read(item.Remote), server.files().read(item.Remote)) << item.Remote;
}

// Below the kernel's own range: a port it hands out could be taken, once the door has closed, by
// a listener or a connection of a test alongside, which one of ours would then reach and wait on.
UniqueFd listenBelowTheKernelsRange()
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        const sockaddr_in address = loopbackAddress("127.0.0.1", freeLoopbackPort());
        if (fd && ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(fd.get(), 16) == 0)
            return fd;
    }
    throw std::runtime_error("no port below the kernel's range could be bound");
}

// Lets one connection through to the server and closes its door behind it: every later
// connect is refused by the system, as by a host whose server stopped listening.
class OneConnectionDoor {
public:
    explicit OneConnectionDoor(std::uint16_t serverPort)
        : listener_(listenBelowTheKernelsRange()), serverPort_(serverPort)
    {
        if (::pipe(stop_) != 0)
            throwErrno("pipe");
        port_ = localPort(listener_.get());
        thread_ = std::thread([this] { run(); });
    }
    ~OneConnectionDoor()
    {
        const char stop = 0;
        if (::write(stop_[1], &stop, 1) != 1)
            ADD_FAILURE() << "the door was not told to close";
        thread_.join();
        ::close(stop_[0]);
        ::close(stop_[1]);
    }
    OneConnectionDoor(const OneConnectionDoor&) = delete;
    OneConnectionDoor& operator=(const OneConnectionDoor&) = delete;

    std::uint16_t port() const { return port_; }

private:
    void run()
    {
        const Deadline end = after(60s);
        if (waitFor(listener_.get(), POLLIN, end, stop_[0]) != Readiness::Ready)
            return;
        UniqueFd client(::accept(listener_.get(), nullptr, nullptr));
        listener_.reset();
        if (!client)
            return;
        UniqueFd server = connectTo(loopbackAddress("127.0.0.1", serverPort_), nullptr, end, stop_[0]);
        if (server)
            relay(client.get(), server.get());
    }

    // Both ways until either side closes or the door is told to close.
    void relay(int a, int b)
    {
        char buffer[65536];
        for (;;) {
            pollfd fds[] = {{a, POLLIN, 0}, {b, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            if (::poll(fds, 3, -1) < 0 || fds[2].revents)
                return;
            for (int i = 0; i < 2; ++i) {
                if (!fds[i].revents)
                    continue;
                const ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
                if (n <= 0 || ::send(fds[1 - i].fd, buffer, std::size_t(n), MSG_NOSIGNAL) != n)
                    return;
            }
        }
    }

    UniqueFd listener_;
    std::uint16_t serverPort_;
    std::uint16_t port_ = 0;
    int stop_[2] = {-1, -1};
    std::thread thread_;
};

// Slow enough that the connection let through is still at work when the others try again.
class FtpJobSlowTest : public FtpJobTest {
protected:
    FtpJobSlowTest() : FtpJobTest(RealFtpServer::Limits{300'000, 0, 0}) {}
};

// The extra connections find nobody listening: the count comes down to the one that got
// through, and that one moves every file.
TEST_F(FtpJobSlowTest, RefusedConnectsLowerTheCountAndNothingIsSkipped)
{
    std::vector<TJobItem> items;
    for (int i = 0; i < 8; ++i) {
        const std::string name = "r" + std::to_string(i);
        server.files().write(name, randomBytes(30000, static_cast<unsigned>(i)));
        items.push_back({TJobItemKind::File, TJobDirection::Download, name, (here.path() / name).string(), -1, {}, -1});
    }
    OneConnectionDoor door(server.port());
    TFtpJob refusing(items, [inner = prepare(), port = door.port()](TNMFTP& ftp) {
        inner(ftp);
        ftp.Port = port;
    });
    refusing.Connections = 4;
    refusing.TransferMode = 2;
    refusing.Backoff = {100ms, 100ms, 100ms};
    run(refusing);
    expectAllDone(refusing);
    // Each refused connect lowers the count. One that reached the door's queue before it closed
    // is reset rather than refused, which rightly lowers nothing, so the count is not always 1.
    EXPECT_LT(refusing.ConnectionsAllowed(), 4);
    for (const TJobItem& item : items)
        EXPECT_EQ(here.read(item.Remote), server.files().read(item.Remote)) << item.Remote;
}

class FtpJobDropTest : public FtpJobTest {
protected:
    FtpJobDropTest() : FtpJobTest(RealFtpServer::Limits{0, 0, 8 << 20}) {}
};

TEST_F(FtpJobDropTest, AConnectionLostMidFileComesBackAndTheFileEndsWhole)
{
    const std::string whole = randomBytes(20 << 20, 9);
    server.files().write("big", whole);
    auto dropped = job({{TJobItemKind::File, TJobDirection::Download, "big", (here.path() / "big").string(), -1, {}, -1}}, 1);
    run(*dropped);
    expectAllDone(*dropped);
    EXPECT_TRUE(here.read("big") == whole);
    EXPECT_FALSE(here.exists(std::string("big") + TFtpJob::PartSuffix));
    // The second RETR took only what the first had not delivered.
    const std::string log = server.log();
    EXPECT_NE(log.find("big completed=0"), std::string::npos) << log;
    EXPECT_EQ(log.find("big completed=1 bytes=20971520"), std::string::npos) << log;
}

}  // namespace
}  // namespace tolvex::test
