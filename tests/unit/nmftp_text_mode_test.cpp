// Text-mode transfers of TNMFTP against the scripted server: the type the component set
// decides whether line ends are converted, and a text transfer is never resumed.
#include "tests/support/TempDir.h"
#include "tests/unit/nmftp_fixture.h"

namespace tolvex::test {
namespace {

using Lines = std::vector<std::string>;

// As a server keeping CR LF sends it: the announced size is that of the wire.
const std::string WIRE = "one\r\ntwo\rthree\r\n\r\n";
// WIRE as a text download stores it: each CR LF becomes LF, while the lone CR after "two" stays.
// That makes 15 bytes out of 18.
const std::string STORED = "one\ntwo\rthree\n\n";
const std::string WIRE_SIZE = "(" + std::to_string(WIRE.size()) + " bytes)";

class TextModeTest : public TransferTest {
protected:
    // Scripts one whole download of WIRE. The first send is "one" and a CR, the second starts with
    // the LF, so a converter that forgets the CR between two reads would store it wrongly.
    ScriptedFtpServer& download(const std::string& name)
    {
        // The CR LF split between two sends, as a network may deliver it.
        return port()
            .expect("RETR " + name)
            .send("150 Opening " + WIRE_SIZE + "\r\n")
            .connectData()
            .sendData(WIRE.substr(0, 4))
            .sendData(WIRE.substr(4))
            .closeData()
            .send("226 ok\r\n");
    }
    ScriptedFtpServer& upload(const std::string& name)
    {
        return port().expect("STOR " + name).send("150 Go\r\n").connectData().receiveData().send("226 ok\r\n");
    }
};

TEST_F(TextModeTest, TypeAConvertsLineEndsBothWaysAndTypeIMovesBytesAsTheyAre)
{
    // Mixes all the line ends: a bare LF, a CR LF, a lone CR and an empty line.
    const std::string lines = dir.write("lines.txt", "a\nb\r\nc\rd\n\n").string();
    greetAndLogin().expect("TYPE A").send("200 Type set to A\r\n");
    download("text.txt");
    upload("lines.txt");
    server.expect("TYPE I").send("200 Type set to I\r\n");
    download("raw.txt");
    upload("lines.txt");
    connect();

    ftp.Mode(1);
    ftp.Download("text.txt", local("text.txt"));
    EXPECT_EQ(dir.read("text.txt"), STORED);
    // Counted as the server counts it: no cut file is reported for the shorter one here.
    EXPECT_EQ(ftp.BytesTotal(), static_cast<std::int64_t>(WIRE.size()));
    EXPECT_TRUE(events.reported("Received " + std::to_string(WIRE.size()) + " Bytes"));
    ftp.Upload(lines, "");
    // A bare LF gains a CR, the existing CR LF is not doubled to CR CR LF, and the lone CR is sent
    // as it is.
    const std::string textSent = "a\r\nb\r\nc\rd\r\n\r\n";
    ftp.Mode(2);
    ftp.Download("raw.txt", local("raw.txt"));
    EXPECT_EQ(dir.read("raw.txt"), WIRE);
    ftp.Upload(lines, "");
    expectScriptPlayed(server);
    // The server gathers the data of both uploads in one text: first the converted form, then the
    // unchanged bytes of the same file.
    EXPECT_EQ(server.dataReceived(), textSent + "a\nb\r\nc\rd\n\n");
    EXPECT_EQ(events.log, (Lines{"success ctDoCommand", "start", "stop", "success ctDownload", "start", "stop", "success ctUpload",
                                 "success ctDoCommand", "start", "stop", "success ctDownload", "start", "stop", "success ctUpload"}));
}

// The commands to send before a download, and whether that download should then convert line ends.
struct TypeCase {
    const char* name;
    Lines commands;  // each answered 200, except "TYPE X" answered 504 and let pass
    bool text;
};

class TypeTracking : public TextModeTest, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(TypeTracking, OnlyASuccessfulTypeAMakesTransfersText)
{
    // Lets the 504 for "TYPE X" pass without an exception, so that the loop goes on to the
    // download.
    events.handleFailures = true;
    greetAndLogin();
    for (const std::string& command : GetParam().commands)
        server.expect(command).send(command == "TYPE X" ? "504 Type not known\r\n" : "200 ok\r\n");
    download("f");
    connect();
    for (const std::string& command : GetParam().commands)
        ftp.DoCommand(command);
    ftp.Download("f", local("f"));
    expectScriptPlayed(server);
    EXPECT_EQ(dir.read("f"), GetParam().text ? STORED : WIRE);
}

// Without a TYPE command, bytes are kept. Case and a trailing form such as N make no difference to
// TYPE A. A successful TYPE L 8 or REIN ends text mode, while a refused type or an unrelated
// command leaves it as it was.
INSTANTIATE_TEST_SUITE_P(Commands, TypeTracking,
    ::testing::Values(TypeCase{"NoTypeSet", {}, false}, TypeCase{"LowerCaseType", {"type a"}, true},
        TypeCase{"TypeAWithAForm", {"TYPE A N"}, true}, TypeCase{"LocalByteSize", {"TYPE A", "TYPE L 8"}, false},
        TypeCase{"ARefusedTypeKeepsTheOldOne", {"TYPE A", "TYPE X"}, true},
        TypeCase{"ReinitializeForgetsIt", {"TYPE A", "REIN"}, false}, TypeCase{"OtherCommandsKeepIt", {"TYPE A", "NOOP"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TextModeTest, ANewConnectionStartsByteExact)
{
    greetAndLogin().expect("TYPE A").send("200 ok\r\n").expect("QUIT").send("221 bye\r\n");
    // Lets the script take a second control connection, with its own greeting and login.
    server.acceptControl();
    greetAndLogin();
    download("f");
    connect();
    ftp.Mode(1);
    ftp.Disconnect();
    // No TYPE is sent on the new connection, so the text mode of the old one must be forgotten, or
    // the file would lose its CRs.
    ftp.Connect();
    ftp.Download("f", local("f"));
    expectScriptPlayed(server);
    EXPECT_EQ(dir.read("f"), WIRE);
}

TEST_F(TextModeTest, ResumingATextTransferIsRefusedBeforeAnythingIsSent)
{
    greetAndLogin().expect("TYPE A").send("200 ok\r\n").expect("NOOP").send("200 ok\r\n");
    connect();
    ftp.Mode(1);
    const std::string refused = ": line ends make the sizes differ here and on the server; resume in binary mode";
    // Byte 4 is the length of "part", already in the local file. In text mode that length need not
    // match the server's position: each line end stored as one byte counts as two there.
    EXPECT_EQ(errorOf([&] { ftp.DownloadRestore("f", local("down")); }),
        "Refused: a text-mode (TYPE A) transfer cannot resume at byte 4" + refused);
    EXPECT_EQ(errorOf([&] { ftp.UploadRestore(up, "f", 2); }), "Refused: a text-mode (TYPE A) transfer cannot resume at byte 2" + refused);
    // The refusal must leave the partial file untouched, so that it can still be resumed in binary
    // mode.
    EXPECT_EQ(dir.read("down"), "part");
    EXPECT_EQ(ftp.DataSocket, nullptr);
    ftp.DoCommand("NOOP");
    expectScriptPlayed(server);
    EXPECT_EQ(sentAfterLogin(), (Lines{"TYPE A", "NOOP"}));
}

}  // namespace
}  // namespace tolvex::test
