// Data transfers of TNMFTP against the scripted server: listing and its parser, download,
// upload, the restart forms, the reply ranges of the transfer commands and Abort.
#include "tests/support/TempDir.h"
#include "tests/unit/nmftp_fixture.h"

#include <arpa/inet.h>
#include <cstdio>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tolvex::test {
namespace {

using Lines = std::vector<std::string>;

// The date columns are padded unevenly; the parser puts single spaces between month, day and year
// or time, so this line is expected as "Mar 12 2001" and the next as "Jan 1 10:00".
const std::string FOLDER_LINE = "drwxr-xr-x   2 ftp  ftp     4096 Mar  12   2001 incoming\r\n";
const std::string FILE_LINE = "-rw-r--r--   1 ftp  ftp       17 Jan   1 10:00 file.txt\r\n";

// Serves the download, upload and abort tests as well as the listings, so a change here reaches
// nearly the whole suite.
class ListingTest : public TransferTest {
protected:
    // Queues one complete active-mode listing: the PORT exchange, LIST with its 150, the data
    // connection carrying data, and the closing 226. The script is played in order, so the calls
    // must follow the order in which the test runs its transfers. The server is returned so that a
    // test can chain more steps.
    ScriptedFtpServer& listing(const std::string& data)
    {
        return port()
            .expect("LIST")
            .send("150 Here it comes\r\n")
            .connectData()
            .sendData(data)
            .closeData()
            .send("226 Done\r\n");
    }
};

// The SYST exchange is scripted once for two listings, so a second SYST would break the script.
// The second listing holds one line and the directory list must then hold just that entry, which
// shows that it is refilled and not appended to.
TEST_F(ListingTest, ListAsksSystOnceAndRefillsTheDirectoryList)
{
    ftp.ParseList = true;
    greetAndLogin().expect("SYST").send("215 UNIX Type: L8\r\n");
    listing("total 2\r\n" + FOLDER_LINE + FILE_LINE);
    listing(FILE_LINE);
    connect();

    ftp.List();
    EXPECT_EQ(ftp.Vendor, fvUnix);
    ASSERT_NE(ftp.FTPDirectoryList(), nullptr);
    EXPECT_EQ(ftp.FTPDirectoryList()->NameList, (Lines{"incoming", "file.txt"}));
    EXPECT_EQ(ftp.FTPDirectoryList()->SizeList, (Lines{"4096", "17"}));
    EXPECT_EQ(ftp.FTPDirectoryList()->DateList, (Lines{"Mar 12 2001", "Jan 1 10:00"}));
    EXPECT_EQ(ftp.FTPDirectoryList()->AttributeList, (Lines{"drwxr-xr-x", "-rw-r--r--"}));
    // The item event gets each raw line, "total 2" included, hence three items, while the
    // directory list above has two entries because the total line describes no file.
    EXPECT_EQ(events.items.size(), 3u);

    ftp.List();
    EXPECT_EQ(ftp.FTPDirectoryList()->NameList, Lines{"file.txt"});
    // The leading ctDoCommand success belongs to the SYST that List sends through the ordinary
    // command path. It comes before the first start because the vendor is settled before the data
    // transfer begins.
    EXPECT_EQ(events.log,
        (Lines{"success ctDoCommand", "start", "stop", "success ctList", "start", "stop", "success ctList"}));
    EXPECT_EQ(ftp.DataSocket, nullptr);
    expectScriptPlayed(server);
    // The port changes from run to run, so a PORT command is compared as "PORT *"; the tests that
    // care about its argument read server.commands() instead.
    EXPECT_EQ(sentAfterLogin(), (Lines{"SYST", "PORT *", "LIST", "PORT *", "LIST"}));
}

struct SystCase {
    const char* name;
    const char* reply;
    std::int32_t vendor;
};

// Inherits listing() so that each SYST reply is followed by a real listing, which shows that the
// detected vendor does not change how the line is parsed.
class SystDetection : public ListingTest, public ::testing::WithParamInterface<SystCase> {};

TEST_P(SystDetection, TheFirstKnownTextDecidesAndEveryStyleGetsTheUnixParser)
{
    ftp.ParseList = true;
    greetAndLogin().expect("SYST").send(GetParam().reply);
    listing(FILE_LINE);
    connect();
    ftp.List();
    EXPECT_EQ(ftp.Vendor, GetParam().vendor);
    ASSERT_NE(ftp.FTPDirectoryList(), nullptr);
    EXPECT_EQ(ftp.FTPDirectoryList()->NameList, Lines{"file.txt"});
    EXPECT_EQ(events.log.back(), "success ctList");
    expectScriptPlayed(server);
}

// The order of the checks decides, not the position in the reply: "DOS emulated on UNIX" gives
// fvUnix although DOS stands first. VMS has to be tested before VM, since "VMS" contains "VM" and
// would otherwise come out as fvVm. The comparison is case-sensitive, so "unix" ends as fvOther.
INSTANTIATE_TEST_SUITE_P(Replies, SystDetection,
    ::testing::Values(SystCase{"Unix", "215 UNIX Type: L8\r\n", fvUnix},
        SystCase{"Netware", "215 NETWARE\r\n", fvNetware}, SystCase{"Dos", "215 MS-DOS\r\n", fvDos},
        SystCase{"VmsBeforeVm", "215 VMS\r\n", fvVms}, SystCase{"Mvs", "215 MVS is here\r\n", fvMvs},
        SystCase{"Vm", "215 VM/CMS\r\n", fvVm}, SystCase{"MacOs", "215 MACOS Peter's Server\r\n", fvMacOs},
        SystCase{"Os400", "215 OS/400 is the remote\r\n", fvOs400},
        SystCase{"UnixBeforeDos", "215 DOS emulated on UNIX\r\n", fvUnix},
        SystCase{"CaseMatters", "215 unix\r\n", fvOther}, SystCase{"Unknown", "215 Windows_NT\r\n", fvOther}),
    [](const auto& info) { return std::string(info.param.name); });

// A 500 to SYST is reported as unsupported and as a failure of ctDoCommand, but List does not pass
// it on as an error: the vendor becomes fvOther and the listing goes ahead, parsed like the
// others.
TEST_F(ListingTest, ARefusedSystStillLists)
{
    ftp.ParseList = true;
    greetAndLogin().expect("SYST").send("500 unknown command\r\n");
    listing(FILE_LINE);
    connect();
    ftp.List();
    EXPECT_EQ(ftp.Vendor, fvOther);
    EXPECT_EQ(ftp.FTPDirectoryList()->NameList, Lines{"file.txt"});
    EXPECT_EQ(events.log, (Lines{"unsupported ctDoCommand", "failure ctDoCommand", "start", "stop", "success ctList"}));
    expectScriptPlayed(server);
}

// Two ways to skip SYST are checked in one session: the first List runs with parsing off, the
// second with parsing on but a vendor already set.
TEST_F(ListingTest, WithoutParsingOrWithAStyleThatHasNoParserNoSystIsAsked)
{
    greetAndLogin();
    listing(FILE_LINE);
    listing(FILE_LINE);
    connect();
    ftp.List();
    ftp.ParseList = true;
    // No parser serves the style 1234, so List asks nothing and creates no directory list; the raw
    // lines still reach the item event.
    ftp.Vendor = 1234;
    ftp.List();
    EXPECT_EQ(ftp.FTPDirectoryList(), nullptr);
    EXPECT_EQ(events.items,
        (Lines{"-rw-r--r--   1 ftp  ftp       17 Jan   1 10:00 file.txt",
            "-rw-r--r--   1 ftp  ftp       17 Jan   1 10:00 file.txt"}));
    expectScriptPlayed(server);
    EXPECT_EQ(sentAfterLogin(), (Lines{"PORT *", "LIST", "PORT *", "LIST"}));
}

// The length that counts includes the line end. "lf\n" has three characters and loses its end,
// while "\r\n" and "x\n" have two and are passed on unchanged. A CR in the middle of a line does
// not split it, and text left without a line end when the connection closes still becomes an item.
TEST_F(ListingTest, ListingLinesLoseTheirLineEndOnlyWhenLongerThanTwo)
{
    const std::string data = "crlf\r\nlf\n\r\nx\ncr inside\rword\r\nlast without end";
    greetAndLogin();
    listing(data);
    connect();
    ftp.List();
    EXPECT_EQ(events.items, (Lines{"crlf", "lf", "\r\n", "x\n", "cr inside\rword", "last without end"}));
    // The total counts bytes as they came over the wire, line ends included: 45 here, more than
    // the items hold together.
    EXPECT_EQ(ftp.BytesTotal(), static_cast<std::int64_t>(data.size()));
    EXPECT_TRUE(events.reported("Received " + std::to_string(data.size()) + " Bytes"));
    expectScriptPlayed(server);
}

TEST_F(ListingTest, ThePortArgumentNamesTheControlAddressAndTheListeningPort)
{
    std::uint16_t listening = 0;
    // DataSocket is null again once List returns, so its owner, timeout and port can only be read
    // from a handler that runs during the transfer.
    ftp.OnTransactionStart = [&](TComponent*) {
        EXPECT_EQ(ftp.DataSocket->Owner(), &ftp);
        EXPECT_EQ(ftp.DataSocket->TimeOut, 4321);
        platform::SockAddrIn local;
        platform::getSockName(ftp.DataSocket->Socket, &local);
        listening = platform::networkToHost16(local.port);
    };
    greetAndLogin();
    listing(FILE_LINE);
    connect();
    // Set after the connect and just before the transfer: the data socket must take the value in
    // force when it is created, which the handler above compares.
    ftp.TimeOut = 4321;
    ftp.List();
    expectScriptPlayed(server);
    // USER and PASS are commands 0 and 1, so the first PORT of a session is command 2.
    const std::string sent = server.commands().at(2);
    unsigned h1, h2, h3, h4, p1, p2;
    ASSERT_EQ(std::sscanf(sent.c_str(), "PORT %u,%u,%u,%u,%u,%u", &h1, &h2, &h3, &h4, &p1, &p2), 6) << sent;
    EXPECT_EQ(std::to_string(h1) + "." + std::to_string(h2) + "." + std::to_string(h3) + "." + std::to_string(h4),
        "127.0.0.1");
    // PORT carries the port as high and low byte: 195,80 would mean 195 * 256 + 80 = 50000.
    EXPECT_EQ(p1 * 256 + p2, listening);
    EXPECT_TRUE(events.reported(sent));
}

// Each upload closes its data connection first, which leaves TIME_WAIT on the port it listened
// on; the next transfer listens there again, not on a port the system has to search for.
TEST_F(ListingTest, AnActiveTransferListensAgainOnThePortTheLastOneWasReachedOn)
{
    const std::string path = dir.write("file.txt", "hello").string();
    greetAndLogin();
    for (int i = 0; i < 3; ++i)
        port().expect("STOR file.txt").send("150 Go\r\n").connectData().receiveData().send("226 Stored\r\n");
    connect();
    for (int i = 0; i < 3; ++i)
        ftp.Upload(path, "");
    expectScriptPlayed(server);
    const Lines sent = server.commands();
    // Two login commands and three PORT and STOR pairs make eight, which puts the PORT commands at
    // 2, 4 and 6. Comparing them as whole strings covers address and port together.
    ASSERT_EQ(sent.size(), 8u);
    EXPECT_EQ(sent.at(2).substr(0, 5), "PORT ");
    EXPECT_EQ(sent.at(4), sent.at(2));
    EXPECT_EQ(sent.at(6), sent.at(2));
}

// Another socket listening on that port meanwhile keeps it: the transfer takes any free one.
TEST_F(ListingTest, APortTakenMeanwhileGivesWayToAnyFreeOne)
{
    // Uses EXPECT because an ASSERT returns without a value and does not compile in a lambda that
    // returns one.
    const auto portOf = [](const std::string& command) {
        unsigned h1, h2, h3, h4, p1, p2;
        EXPECT_EQ(std::sscanf(command.c_str(), "PORT %u,%u,%u,%u,%u,%u", &h1, &h2, &h3, &h4, &p1, &p2), 6) << command;
        return static_cast<std::uint16_t>(p1 * 256 + p2);
    };
    const std::string path = dir.write("file.txt", "hello").string();
    greetAndLogin();
    for (int i = 0; i < 2; ++i)
        port().expect("STOR file.txt").send("150 Go\r\n").connectData().receiveData().send("226 Stored\r\n");
    connect();
    ftp.Upload(path, "");
    const std::uint16_t first = portOf(server.commands().at(2));
    const int taker = ::socket(AF_INET, SOCK_STREAM, 0);
    // The first upload may have left TIME_WAIT on this port, and without SO_REUSEADDR the bind
    // below could fail for that reason alone.
    const int on = 1;
    ::setsockopt(taker, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(first);
    ASSERT_EQ(::bind(taker, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Listening is what really occupies the port: sockets that set SO_REUSEADDR may share a bound
    // port on Linux as long as none of them listens.
    ASSERT_EQ(::listen(taker, 1), 0);
    ftp.Upload(path, "");
    ::close(taker);
    expectScriptPlayed(server);
    EXPECT_NE(portOf(server.commands().at(4)), first);
    // The received data adds up over the connections of a session, so two uploads of "hello" read
    // as one string.
    EXPECT_EQ(server.dataReceived(), "hellohello");
}

// The first "byte" word, in upper or lower case, fixes the place, and the last run of digits
// before it is the count. Text between the two does not matter, so "file 42.txt, size unknown,
// bytes later" gives 42, and with no other digits the reply code itself is taken, as in "150 bytes
// follow". Without such a word, or without digits before it, the count is 0.
TEST(ReplyByteCount, TakesTheDigitsNearestBeforeTheFirstByteWord)
{
    // The large values mark the range: 5000000000 does not fit in 32 bits and must survive, a
    // number beyond 64 bits gives 0 and not a wrapped value, and leading zeros alone do not count
    // as overflow.
    const std::pair<const char*, std::int64_t> cases[] = {
        {"150 Opening BINARY mode data connection for f (2048 bytes)\r\n", 2048},
        {"150 Opening data connection\r\n", 0},
        {"150 bytes follow (12)\r\n", 150},
        {"150 Sending 7 Byte\r\n", 7},
        {"150 (99 BYTES) then 5 bytes\r\n", 99},
        {"150 1 2 3 bytes\r\n", 3},
        {"150 file 42.txt, size unknown, bytes later\r\n", 42},
        {"bytes 5\r\n", 0},
        {"150 (2147483647 bytes)\r\n", 2147483647},
        {"150 (5000000000 bytes)\r\n", 5000000000},
        {"150 (99999999999999999999 bytes)\r\n", 0},
        {"150 (00000000000000000000012 bytes)\r\n", 12},
        {"", 0},
    };
    for (const auto& [reply, count] : cases)
        EXPECT_EQ(TNMFTP::ReplyByteCount(reply), count) << reply;
}

// The announced size is only a forecast here: the reply says 5 bytes, 1000 arrive, and the
// download still succeeds with all of them in the file.
TEST_F(ListingTest, DownloadStreamsIntoTheFileAndCountsWhatArrived)
{
    const std::string bytes(1000, 'd');
    std::int64_t announced = -1;
    int packets = 0;
    std::int64_t progress = 0;
    // Before the first byte BytesTotal holds the announced 5, and after the transfer the 1000 that
    // came. Setting this handler replaces the fixture's, which is why the log below has no
    // "start".
    ftp.OnTransactionStart = [&](TComponent*) { announced = ftp.BytesTotal(); };
    ftp.OnPacketRecvd = [&](TComponent*) {
        ++packets;
        // Has to be read during the transfer, because BytesRecvd is back at 0 when Download
        // returns.
        progress = ftp.BytesRecvd();
    };
    greetAndLogin();
    port()
        .expect("RETR f.bin")
        .send("150 Opening (5 bytes)\r\n")
        .connectData()
        .sendData(bytes)
        .closeData()
        .send("226 Transfer complete\r\n");
    connect();
    ftp.Download("f.bin", local("f.bin"));
    EXPECT_EQ(dir.read("f.bin"), bytes);
    EXPECT_EQ(announced, 5);
    EXPECT_EQ(ftp.BytesTotal(), 1000);
    EXPECT_GT(packets, 0);
    EXPECT_GT(progress, 0);
    EXPECT_EQ(ftp.BytesRecvd(), 0);
    EXPECT_EQ(ftp.DataSocket, nullptr);
    EXPECT_EQ(events.log, (Lines{"stop", "success ctDownload"}));
    // Fixes the order of the status lines: the byte count is reported when the data connection has
    // ended, before the server's closing 226.
    EXPECT_EQ(events.status,
        (Lines{"PORT " + server.commands().at(2).substr(5), "200 PORT ok\r\n", "RETR f.bin",
            "150 Opening (5 bytes)\r\n", "Received 1000 Bytes", "226 Transfer complete\r\n"}));
    expectScriptPlayed(server);
}

// The first line of the multi-line reply has no size and the last one has, so the count must not
// be taken from the first line alone. In "150 10 bytes" the 10 wins over the reply code because it
// stands nearer to the word.
TEST_F(ListingTest, AnnouncedSizeMayComeFromAContinuationLine)
{
    std::int64_t announced = -1;
    ftp.OnTransactionStart = [&](TComponent*) { announced = ftp.BytesTotal(); };
    greetAndLogin();
    port()
        .expect("RETR f")
        .send("150-Opening\r\n150 10 bytes\r\n")
        .connectData()
        .sendData("0123456789")
        .closeData()
        .send("226 ok\r\n");
    connect();
    ftp.Download("f", local("f"));
    EXPECT_EQ(announced, 10);
    EXPECT_TRUE(events.reported("150 10 bytes\r\n"));
    expectScriptPlayed(server);
}

// The server is sent only the last part of the path, while the status event shows the full local
// path. The two texts differ on purpose, so the check that "STOR file.txt" was not reported guards
// the second.
TEST_F(ListingTest, UploadWithoutRemoteNameStoresUnderTheFileNameAndReportsThePath)
{
    const std::string content = "upload me\n";
    const std::string path = dir.write("sub/dir/file.txt", content).string();
    int packets = 0;
    ftp.OnPacketSent = [&](TComponent*) { ++packets; };
    greetAndLogin();
    port().expect("STOR file.txt").send("150 Go\r\n").connectData().receiveData().send("226 Stored\r\n");
    connect();
    ftp.Upload(path, "");
    expectScriptPlayed(server);
    EXPECT_EQ(server.dataReceived(), content);
    EXPECT_EQ(ftp.BytesTotal(), static_cast<std::int64_t>(content.size()));
    EXPECT_GT(packets, 0);
    EXPECT_TRUE(events.reported("STOR " + path));
    EXPECT_FALSE(events.reported("STOR file.txt"));
    EXPECT_EQ(events.log, (Lines{"start", "stop", "success ctUpload"}));
    EXPECT_EQ(ftp.DataSocket, nullptr);
}

// The data connection is still opened and closed, since its end is what tells the server that the
// file is complete, here with nothing in it.
TEST_F(ListingTest, UploadOfAnEmptyFileSendsNoBytes)
{
    const std::string path = dir.write("empty", "").string();
    greetAndLogin();
    port().expect("STOR empty").send("150 Go\r\n").connectData().receiveData().send("226 Stored\r\n");
    connect();
    ftp.Upload(path, "empty");
    expectScriptPlayed(server);
    EXPECT_EQ(server.dataReceived(), "");
    EXPECT_EQ(events.log.back(), "success ctUpload");
}

// The six bytes of "hello " give REST 6, and the five that arrive are appended. BytesTotal counts
// only this transfer's part, 5 and not 11.
TEST_F(ListingTest, DownloadRestoreAsksFromTheLocalSizeAndAppends)
{
    dir.write("f", "hello ");
    greetAndLogin();
    port()
        .expect("REST 6")
        .send("350 Restarting at 6\r\n")
        .expect("RETR f")
        .send("150 Opening (5 bytes)\r\n")
        .connectData()
        .sendData("world")
        .closeData()
        .send("226 ok\r\n");
    connect();
    ftp.DownloadRestore("f", local("f"));
    EXPECT_EQ(dir.read("f"), "hello world");
    EXPECT_EQ(ftp.BytesTotal(), 5);
    EXPECT_TRUE(events.reported("REST RETR f"));
    EXPECT_EQ(events.log, (Lines{"start", "stop", "success ctDownload"}));
    expectScriptPlayed(server);
    EXPECT_EQ(sentAfterLogin(), (Lines{"PORT *", "REST 6", "RETR f"}));
    const std::string raw = server.rawControlBytes();
    // Each of the two commands takes 8 bytes with its CRLF, hence 16. The raw bytes show that
    // nothing comes between REST and RETR, where another command could cancel the restart
    // position.
    EXPECT_EQ(raw.substr(raw.size() - 16), "REST 6\r\nRETR f\r\n");
}

// Offset 6 of the 11 bytes leaves "world" to send. Unlike a resumed download, the counters cover
// the whole file: BytesTotal is 11, and BytesSent starts from the offset and ends at 11.
TEST_F(ListingTest, UploadRestoreSendsTheFileFromTheOffset)
{
    const std::string path = dir.write("file.txt", "hello world").string();
    std::int64_t sentAtEnd = 0;
    // BytesSent is taken in the stop handler, while the transfer's counters still stand. The
    // handler replaces the fixture's, so no "stop" is logged.
    ftp.OnTransactionStop = [&](TComponent*) { sentAtEnd = ftp.BytesSent(); };
    greetAndLogin();
    port()
        .expect("REST 6")
        .send("350 Restarting at 6\r\n")
        .expect("STOR file.txt")
        .send("150 Go\r\n")
        .connectData()
        .receiveData()
        .send("226 Stored\r\n");
    connect();
    ftp.UploadRestore(path, "", 6);
    expectScriptPlayed(server);
    EXPECT_EQ(server.dataReceived(), "world");
    EXPECT_EQ(ftp.BytesTotal(), 11);
    EXPECT_EQ(sentAtEnd, 11);
    EXPECT_TRUE(events.reported("REST 6 STOR "));
    EXPECT_EQ(events.log, (Lines{"start", "success ctUploadRestore"}));
    EXPECT_EQ(sentAfterLogin(), (Lines{"PORT *", "REST 6", "STOR file.txt"}));
}

// A refused REST normally ends the transfer with an error. When the failure handler marks it as
// handled, the transfer goes on without a restart, and then both sides must start from byte 0.
TEST_F(ListingTest, ARefusedRestartThatAHandlerLetsPassMovesTheWholeFile)
{
    events.handleFailures = true;
    dir.write("down", "stale part");
    const std::string whole = dir.write("whole", "whole file").string();
    greetAndLogin();
    port()
        .expect("REST 10")
        .send("502 no restart\r\n")
        .expect("RETR down")
        .send("150 Go\r\n")
        .connectData()
        .sendData("fresh")
        .closeData()
        .send("226 ok\r\n");
    port()
        .expect("REST 6")
        .send("502 no restart\r\n")
        .expect("STOR whole")
        .send("150 Go\r\n")
        .connectData()
        .receiveData()
        .send("226 ok\r\n");
    connect();
    ftp.DownloadRestore("down", local("down"));
    // The ten bytes of "stale part" must be gone: appending after a refused REST would give "stale
    // partfresh", a file the server never had.
    EXPECT_EQ(dir.read("down"), "fresh");
    ftp.UploadRestore(whole, "whole", 6);
    expectScriptPlayed(server);
    // Offset 6 is given up along with the REST; sending from there would have the server store
    // only "file" under the full name.
    EXPECT_EQ(server.dataReceived(), "whole file");
    EXPECT_EQ(events.log,
        (Lines{"failure ctDownload", "start", "stop", "success ctDownload", "failure ctUploadRestore", "start", "stop",
            "success ctUploadRestore"}));
}

// The file has 3 bytes, so 4 and -1 are both outside it. The check comes before PORT, and the NOOP
// being the first command after the login proves that the session was not touched.
TEST_F(ListingTest, UploadRestoreRefusesAnOffsetOutsideTheFileBeforeSendingAnything)
{
    const std::string path = dir.write("f", "abc").string();
    greetAndLogin().expect("NOOP").send("200 ok\r\n");
    connect();
    EXPECT_EQ(errorOf([&] { ftp.UploadRestore(path, "f", 4); }), "Restart offset 4 lies outside " + path);
    EXPECT_EQ(errorOf([&] { ftp.UploadRestore(path, "f", -1); }), "Restart offset -1 lies outside " + path);
    EXPECT_EQ(ftp.DataSocket, nullptr);
    ftp.DoCommand("NOOP");
    expectScriptPlayed(server);
    EXPECT_EQ(sentAfterLogin(), Lines{"NOOP"});
}

// The three calls need an existing local file, and open it before they send anything. A failure
// there is an exception without events, and the connection stays usable.
TEST_F(ListingTest, AMissingLocalFileEndsTheTransferWithoutAnEvent)
{
    greetAndLogin().expect("NOOP").send("200 ok\r\n");
    connect();
    const std::string missing = local("missing");
    EXPECT_EQ(errorOf([&] { ftp.Upload(missing, "x"); }), "Cannot open file " + missing);
    EXPECT_EQ(errorOf([&] { ftp.DownloadRestore("x", missing); }), "Cannot open file " + missing);
    EXPECT_EQ(errorOf([&] { ftp.UploadRestore(missing, "x", 0); }), "Cannot open file " + missing);
    // Must be checked before the NOOP, which logs a success of its own.
    EXPECT_TRUE(events.log.empty());
    EXPECT_EQ(ftp.DataSocket, nullptr);
    ftp.DoCommand("NOOP");
    expectScriptPlayed(server);
    EXPECT_EQ(sentAfterLogin(), Lines{"NOOP"});
}

// A download creates its file late, after the 150 and the data connection, so this error comes in
// the middle of a transfer: "start" has been logged, and the data socket must be released.
TEST_F(ListingTest, ALocalFileThatCannotBeCreatedEndsTheDownloadWithoutAnEvent)
{
    const std::string unwritable = local("no/such/folder/f");
    greetAndLogin();
    port().expect("RETR f").send("150 Go\r\n");
    connect();
    // Takes the server's part on the data connection, for which the script has no step.
    OwnDataConnection data(ftp);
    EXPECT_EQ(errorOf([&] { ftp.Download("f", unwritable); }), "Cannot create file " + unwritable);
    EXPECT_TRUE(data.connection);
    EXPECT_EQ(events.log, Lines{"start"});
    EXPECT_EQ(ftp.DataSocket, nullptr);
    expectScriptPlayed(server);
}

// One refused transfer: the last exchange holds the refusal, and its reply is also the error text
// the test expects.
struct RefusalCase {
    const char* name;
    Op op;
    std::vector<std::pair<std::string, std::string>> exchanges;  // "" expects the PORT command
    Lines log;
};

class TransferRefusals : public TransferTest, public ::testing::WithParamInterface<RefusalCase> {};

// The resumed download asks for REST 4 because "down" starts with the four bytes "part". They must
// still be there afterwards: a refusal may neither truncate nor extend a local file.
TEST_P(TransferRefusals, EndTheTransferBeforeAnyDataConnection)
{
    const RefusalCase& c = GetParam();
    greetAndLogin();
    Lines sent;
    // Builds the script and the list of expected commands from the same table, so the two cannot
    // drift apart.
    for (const auto& [command, reply] : c.exchanges) {
        if (command.empty())
            server.expectAny();
        else
            server.expect(command);
        server.send(reply);
        sent.push_back(command.empty() ? "PORT *" : command);
    }
    connect();
    EXPECT_EQ(errorOf([&] { run(c.op); }), c.exchanges.back().second);
    EXPECT_EQ(events.log, c.log);
    EXPECT_EQ(ftp.DataSocket, nullptr);
    EXPECT_FALSE(dir.exists("new"));
    EXPECT_EQ(dir.read("down"), "part");
    expectScriptPlayed(server);
    EXPECT_EQ(sentAfterLogin(), sent);
}

// 301 is a failure at each step where it appears. The extra "unsupported" event comes for a 502 to
// LIST or to a plain STOR, but not for a 500 to PORT or RETR, a 502 to REST, or a 502 to the STOR
// that follows an accepted REST.
INSTANTIATE_TEST_SUITE_P(Replies, TransferRefusals,
    ::testing::Values(RefusalCase{"Port301", Op::list, {{"", "301 no\r\n"}}, {"failure ctList"}},
        RefusalCase{"Port500HasNoUnsupportedReport", Op::upload, {{"", "500 no\r\n"}}, {"failure ctUpload"}},
        RefusalCase{"List301", Op::list, {{"", "200 ok\r\n"}, {"LIST", "301 no\r\n"}}, {"failure ctList"}},
        RefusalCase{"List502", Op::list, {{"", "200 ok\r\n"}, {"LIST", "502 no\r\n"}},
            {"unsupported ctList", "failure ctList"}},
        RefusalCase{"Retr301", Op::download, {{"", "200 ok\r\n"}, {"RETR f", "301 no\r\n"}}, {"failure ctDownload"}},
        RefusalCase{"Retr500HasNoUnsupportedReport", Op::download, {{"", "200 ok\r\n"}, {"RETR f", "500 no\r\n"}},
            {"failure ctDownload"}},
        RefusalCase{"Stor550", Op::upload, {{"", "200 ok\r\n"}, {"STOR f", "550 no\r\n"}}, {"failure ctUpload"}},
        RefusalCase{"Stor502", Op::upload, {{"", "200 ok\r\n"}, {"STOR f", "502 no\r\n"}},
            {"unsupported ctUpload", "failure ctUpload"}},
        RefusalCase{
            "Rest400", Op::downloadRestore, {{"", "200 ok\r\n"}, {"REST 4", "400 no\r\n"}}, {"failure ctDownload"}},
        RefusalCase{"RetrAfterRest550", Op::downloadRestore,
            {{"", "200 ok\r\n"}, {"REST 4", "350 ok\r\n"}, {"RETR f", "550 gone\r\n"}}, {"failure ctDownload"}},
        RefusalCase{"RestForUpload502", Op::uploadRestore, {{"", "200 ok\r\n"}, {"REST 2", "502 no\r\n"}},
            {"failure ctUploadRestore"}},
        RefusalCase{"StorAfterRest502HasNoUnsupportedReport", Op::uploadRestore,
            {{"", "200 ok\r\n"}, {"REST 2", "350 ok\r\n"}, {"STOR f", "502 no\r\n"}}, {"failure ctUploadRestore"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The late reply to the broken transfer must have arrived before the next command.
void expectNextCommandClean(TNMFTP& ftp, FtpEvents& events)
{
    // A reply left in the buffer would be read as the answer to the NOOP, and each later command
    // would then get the reply of the one before it.
    EXPECT_EQ(ftp.Buffered(), 0) << "the aborted transfer takes the server's late reply itself";
    events.log.clear();
    ftp.DoCommand("NOOP");
    EXPECT_EQ(ftp.LastReply, "200 fine\r\n");
    EXPECT_EQ(events.log, Lines{"success ctDoCommand"});
}

// Canceled must stay false: a flag set while idle would have no transfer to end and could be taken
// for an abort of the next one.
TEST_F(ListingTest, AbortWithNoTransferDoesNothing)
{
    ftp.Abort();
    EXPECT_FALSE(ftp.Canceled);
    EXPECT_EQ(ftp.DataSocket, nullptr);
}

TEST_F(ListingTest, AbortWhileAcceptingEndsTheListing)
{
    // The start handler only posts the abort, which runs when the transfer pumps messages while it
    // waits for the data connection. The script never opens one, so the abort is what ends the
    // wait.
    FromPump abort([&] { ftp.Abort(); });
    ftp.OnTransactionStart = [&](TComponent*) { abort.post(); };
    greetAndLogin();
    port()
        .expect("LIST")
        .send("150 Here it comes\r\n")
        .expect("ABOR")
        .send("425 No data connection\r\n225 ABOR ok\r\n")
        .expect("NOOP")
        .send("200 fine\r\n");
    connect();
    EXPECT_EQ(errorOf([&] { ftp.List(); }), "Transfer aborted");
    EXPECT_EQ(ftp.DataSocket, nullptr);
    EXPECT_TRUE(events.log.empty());
    expectNextCommandClean(ftp, events);
    expectScriptPlayed(server);
}

TEST_F(ListingTest, AbortWhileStreamingEndsTheDownloadAndKeepsWhatArrived)
{
    // Aborts from inside the transfer's own packet event, so the receive loop must notice the
    // cancellation when the handler returns.
    ftp.OnPacketRecvd = [&](TComponent*) { ftp.Abort(); };
    greetAndLogin();
    port()
        .expect("RETR big")
        .send("150 Opening\r\n")
        .connectData()
        .sendDataUntilClosed(std::string(4096, 'b'))
        .expect("ABOR")
        .send("426 Transfer aborted\r\n226 ABOR ok\r\n")
        .expect("NOOP")
        .send("200 fine\r\n");
    connect();
    EXPECT_EQ(errorOf([&] { ftp.Download("big", local("big")); }), "Transfer aborted");
    EXPECT_EQ(ftp.DataSocket, nullptr);
    EXPECT_EQ(events.log, Lines{"start"});
    EXPECT_GT(dir.read("big").size(), 0u);
    expectNextCommandClean(ftp, events);
    expectScriptPlayed(server);
}

TEST_F(ListingTest, AbortWhileStreamingEndsTheUpload)
{
    // Far more than one send usually takes, so most of the file is still unsent when the first
    // packet event aborts.
    const std::string path = dir.write("big", std::string(8 * 1024 * 1024, 'u')).string();
    ftp.OnPacketSent = [&](TComponent*) { ftp.Abort(); };
    greetAndLogin();
    port()
        .expect("STOR big")
        .send("150 Go\r\n")
        .expect("ABOR")
        .send("426 aborted\r\n226 ABOR ok\r\n")
        .expect("NOOP")
        .send("200 fine\r\n");
    connect();
    OwnDataConnection data(ftp);
    EXPECT_EQ(errorOf([&] { ftp.Upload(path, "big"); }), "Transfer aborted");
    EXPECT_TRUE(data.connection);
    EXPECT_EQ(ftp.DataSocket, nullptr);
    EXPECT_EQ(events.log, Lines{"start"});
    ftp.DoCommand("NOOP");
    // LastReply shows whether the NOOP got its own answer or a late reply to the aborted STOR.
    EXPECT_EQ(ftp.LastReply, "200 fine\r\n");
    expectScriptPlayed(server);
}

TEST_F(ListingTest, AbortWhileListingEndsTheListing)
{
    // Replaces the fixture's item handler, so the test can only go by the log and the error. The
    // single line is complete, which is enough to raise the event while the connection is still
    // open.
    ftp.OnListItem = [&](const std::string&) { ftp.Abort(); };
    greetAndLogin();
    port()
        .expect("LIST")
        .send("150 Here it comes\r\n")
        .connectData()
        .sendDataUntilClosed(FILE_LINE)
        .expect("ABOR")
        .send("426 Transfer aborted\r\n226 ABOR ok\r\n")
        .expect("NOOP")
        .send("200 fine\r\n");
    connect();
    EXPECT_EQ(errorOf([&] { ftp.List(); }), "Transfer aborted");
    EXPECT_EQ(ftp.DataSocket, nullptr);
    EXPECT_EQ(events.log, Lines{"start"});
    expectNextCommandClean(ftp, events);
    expectScriptPlayed(server);
}

}  // namespace
}  // namespace tolvex::test
