// Control commands of TNMFTP: classification, reply-code ranges, rename, reply reading
// and closing replies, against the scripted server.
#include "tests/unit/nmftp_fixture.h"

namespace tolvex::test {
namespace {

using Lines = std::vector<std::string>;

// Scripts the server's half of a control conversation, drives the component through it, and
// compares what came out: the event log, the status texts, the raised error text and the last
// reply. The script is queued before the server starts, so a test lists its replies first and runs
// its commands afterwards. Where the fixture's connect() is used, it clears the log and status
// after the login, so expectations begin with the first command. The later tests start the server
// themselves when the connecting is part of what they examine.
TEST_F(NmftpTest, ClassifiesTheCommandWordExactly)
{
    // The match is case-sensitive and needs the whole word: "CWDX" and lower-case "cwd" fall back
    // to ctDoCommand. "CWD" counts even without an argument, while "PWD" counts only with nothing
    // behind it, so "PWD " with a trailing blank falls back too.
    const std::pair<const char*, const char*> cases[] = {
        {"CWD pub", "success ctChangeDir"},
        {"CWD", "success ctChangeDir"},
        {"cwd pub", "success ctDoCommand"},
        {"CWDX pub", "success ctDoCommand"},
        {"DELE a b", "success ctDelete"},
        {"MKD new", "success ctMakeDir"},
        {"RMD old", "success ctRemoveDir"},
        {"PWD", "success ctCurrentDir"},
        {"PWD ", "success ctDoCommand"},
        {"NOOP", "success ctDoCommand"},
    };
    greetAndLogin();
    Lines expected;
    for (const auto& [text, outcome] : cases) {
        // PWD is answered with a folder, that is 257, or not at all.
        server.expect(text).send(std::string(text) == "PWD" ? "257 \"/\"\r\n" : "250 ok\r\n");
        expected.push_back(outcome);
    }
    connect();
    for (const auto& entry : cases)
        ftp.DoCommand(entry.first);
    // Comparing the whole log also catches a stray failure or a second event, and ties every
    // outcome to its position in the table.
    EXPECT_EQ(events.log, expected);
    expectScriptPlayed(server);
}

TEST_F(NmftpTest, TheNamedCommandsSendTheirTextUnchanged)
{
    greetAndLogin();
    // "MKD  spaced " has two blanks because the argument's own leading blank follows the
    // separator; its trailing blank has to survive as well. A client that trimmed arguments would
    // name another folder.
    const Lines wire = {"CWD a dir", "MKD  spaced ", "RMD old", "DELE f.txt", "REIN", "TYPE A", "TYPE I", "TYPE L 8"};
    for (const std::string& line : wire)
        server.expect(line).send("200 ok\r\n");
    connect();
    ftp.ChangeDir("a dir");
    ftp.MakeDir(" spaced ");
    ftp.RemoveDir("old");
    ftp.Delete("f.txt");
    ftp.Reinitialize();
    // Six calls, but the wire list holds three TYPE lines: the remaining modes must send nothing
    // and report nothing. With REIN, that makes the four ctDoCommand entries in the log below.
    for (int mode : {0, 1, 2, 3, 4, -1})
        ftp.Mode(mode);
    EXPECT_EQ(events.log,
        (Lines{"success ctChangeDir", "success ctMakeDir", "success ctRemoveDir", "success ctDelete",
            "success ctDoCommand", "success ctDoCommand", "success ctDoCommand", "success ctDoCommand"}));
    expectScriptPlayed(server);
    EXPECT_EQ(sentAfterLogin(), wire);
}

TEST_F(NmftpTest, ARawPassIsReportedWithoutThePassword)
{
    // The server still has to receive the password as typed; only the status text is shortened.
    // The lower-case word shows that the masking ignores case, unlike the classification of
    // commands.
    greetAndLogin().expect("pass hunter2").send("230 ok\r\n");
    connect();
    ftp.DoCommand("pass hunter2");
    EXPECT_EQ(events.status, (Lines{"PASS ", "230 ok\r\n"}));
    expectScriptPlayed(server);
}

// The three situations a failed command can meet: no OnFailure at all, a handler that leaves its
// flag false, and one that sets it true. Only the last keeps the error from being raised.
enum class Handler { none, leaveUnhandled, handle };

struct ReplyCase {
    const char* name;
    const char* reply;
    Handler handler;
    Lines log;
    // When true, the error text must be the reply exactly as sent, line end included; when false,
    // there must be no error.
    bool raises;
};

class CommandReplies : public NmftpTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(CommandReplies, FailOnlyIn400To599AndReportUnsupportedFor500To502)
{
    const ReplyCase& c = GetParam();
    // The fixture has already attached its handlers, so the case without one has to take OnFailure
    // off again.
    if (c.handler == Handler::none)
        ftp.OnFailure = nullptr;
    events.handleFailures = c.handler == Handler::handle;
    greetAndLogin().expect("MKD x").send(c.reply);
    connect();
    EXPECT_EQ(errorOf([&] { ftp.MakeDir("x"); }), c.raises ? std::string(c.reply) : "");
    EXPECT_EQ(events.log, c.log);
    expectScriptPlayed(server);
}

// The codes sit on both sides of each limit: 399 and 600 succeed, 400 and 599 fail. Within the
// failures, 500 to 502 first fire the unsupported event and then the failure, while 503 fires the
// failure alone. A handled failure ends the command quietly: no error, but no success event
// either.
INSTANTIATE_TEST_SUITE_P(Codes, CommandReplies,
    ::testing::Values(ReplyCase{"Code399", "399 fine\r\n", Handler::leaveUnhandled, {"success ctMakeDir"}, false},
        ReplyCase{"Code400", "400 no\r\n", Handler::leaveUnhandled, {"failure ctMakeDir"}, true},
        ReplyCase{"Code499", "499 no\r\n", Handler::leaveUnhandled, {"failure ctMakeDir"}, true},
        ReplyCase{
            "Code500", "500 no\r\n", Handler::leaveUnhandled, {"unsupported ctMakeDir", "failure ctMakeDir"}, true},
        ReplyCase{
            "Code502", "502 no\r\n", Handler::leaveUnhandled, {"unsupported ctMakeDir", "failure ctMakeDir"}, true},
        ReplyCase{"Code503", "503 no\r\n", Handler::leaveUnhandled, {"failure ctMakeDir"}, true},
        ReplyCase{"Code599", "599 no\r\n", Handler::leaveUnhandled, {"failure ctMakeDir"}, true},
        ReplyCase{"Code600", "600 odd\r\n", Handler::leaveUnhandled, {"success ctMakeDir"}, false},
        // A line that is no reply never passes for success.
        ReplyCase{"NoCode", "text only\r\n", Handler::leaveUnhandled, {"failure ctMakeDir"}, true},
        ReplyCase{"LeadingBlankIsNoReply", " 250 ok\r\n", Handler::leaveUnhandled, {"failure ctMakeDir"}, true},
        ReplyCase{"NoFailureHandler", "550 no\r\n", Handler::none, {}, true},
        ReplyCase{"HandledFiresNoSuccess", "550 no\r\n", Handler::handle, {"failure ctMakeDir"}, false},
        ReplyCase{"HandledUnsupported", "501 no\r\n", Handler::handle, {"unsupported ctMakeDir", "failure ctMakeDir"},
            false}),
    [](const auto& info) { return std::string(info.param.name); });

// One rename as a conversation of two commands, with the events and the error text it must end in;
// an empty error means that nothing is raised.
struct RenameCase {
    const char* name;
    const char* rnfrReply;
    const char* rntoReply;  // nullptr: RNTO is not sent
    bool handle;
    Lines log;
    std::string error;
};

class RenameFlows : public NmftpTest, public ::testing::WithParamInterface<RenameCase> {};

TEST_P(RenameFlows, SendsRntoUnlessRnfrFailedUnhandled)
{
    const RenameCase& c = GetParam();
    events.handleFailures = c.handle;
    greetAndLogin().expect("RNFR old name").send(c.rnfrReply);
    Lines sent = {"RNFR old name"};
    // RNTO is scripted only where it is due, and the list of expected commands grows with it, so
    // the comparison at the end also shows when RNTO was rightly held back.
    if (c.rntoReply) {
        server.expect("RNTO new name").send(c.rntoReply);
        sent.push_back("RNTO new name");
    }
    connect();
    EXPECT_EQ(errorOf([&] { ftp.Rename("old name", "new name"); }), c.error);
    EXPECT_EQ(events.log, c.log);
    expectScriptPlayed(server);
    EXPECT_EQ(sentAfterLogin(), sent);
}

// The two halves have different limits: RNFR passes with 351 and fails with 352, RNTO passes with
// 300 and fails with 301. A 502 to RNFR is a plain failure, yet to RNTO it is reported as
// unsupported first. A handled RNFR failure does not stop the rename, so its log holds a failure
// followed by a success.
INSTANTIATE_TEST_SUITE_P(Replies, RenameFlows,
    ::testing::Values(RenameCase{"Usual", "350 ready\r\n", "250 done\r\n", false, {"success ctRename"}, ""},
        RenameCase{"Rnfr351Passes", "351 odd\r\n", "250 done\r\n", false, {"success ctRename"}, ""},
        RenameCase{"Rnfr352Fails", "352 odd\r\n", nullptr, false, {"failure ctRename"}, "352 odd\r\n"},
        RenameCase{"Rnfr502IsNotReportedUnsupported", "502 no\r\n", nullptr, false, {"failure ctRename"}, "502 no\r\n"},
        RenameCase{"HandledRnfrFailureGoesOn", "550 missing\r\n", "250 done\r\n", true,
            {"failure ctRename", "success ctRename"}, ""},
        RenameCase{"Rnto300Passes", "350 ready\r\n", "300 odd\r\n", false, {"success ctRename"}, ""},
        RenameCase{"Rnto301Fails", "350 ready\r\n", "301 odd\r\n", false, {"failure ctRename"}, "301 odd\r\n"},
        RenameCase{"Rnto502IsUnsupported", "350 ready\r\n", "502 no\r\n", false,
            {"unsupported ctRename", "failure ctRename"}, "502 no\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NmftpTest, ReadsContinuationLinesAndLeavesNoStaleLineForTheNextCommand)
{
    greetAndLogin()
        .expect("STAT")
        .send("211-status\r\n more\r\n211-still\r\n211 end\r\n")
        .expect("NOOP")
        .send("200 noop\r\n");
    connect();
    ftp.DoCommand("STAT");
    // LastReply keeps the first line of a multi-line reply, not the closing one. The status texts
    // below carry all four lines, after the command itself.
    EXPECT_EQ(ftp.LastReply, "211-status\r\n");
    ftp.DoCommand("NOOP");
    EXPECT_EQ(ftp.LastReply, "200 noop\r\n");
    EXPECT_EQ(events.status,
        (Lines{"STAT", "211-status\r\n", " more\r\n", "211-still\r\n", "211 end\r\n", "NOOP", "200 noop\r\n"}));
    expectScriptPlayed(server);
}

// Five lines look nearly like an end and must not be one: "200 another code" has the wrong code,
// "250-still" a hyphen, "250" nothing behind it, "250x" a letter, and " indented" no code at the
// start. Only "250 closing" ends the reply.
TEST_F(NmftpTest, AMultiLineReplyEndsOnlyAtALineWithItsCodeAndASpace)
{
    // The tail comes later, as it would in another segment: a reply read short would
    // leave it to be taken for the reply to NOOP.
    greetAndLogin()
        .expect("HELP")
        .send("250-first\r\n\r\nplain text\r\n")
        .delay(std::chrono::milliseconds(50))
        .send(" indented\r\n200 another code\r\n250-still\r\n250\r\n250x\r\n250 closing\r\n")
        .expect("NOOP")
        .send("200 noop\r\n");
    connect();
    ftp.DoCommand("HELP");
    EXPECT_EQ(ftp.LastReply, "250-first\r\n");
    // Checked before NOOP is sent, since its own texts would then be last.
    EXPECT_EQ(events.status.back(), "250 closing\r\n");
    ftp.DoCommand("NOOP");
    EXPECT_EQ(ftp.LastReply, "200 noop\r\n");
    EXPECT_EQ(events.log, (Lines{"success ctDoCommand", "success ctDoCommand"}));
    expectScriptPlayed(server);
}

struct ClosingReplyCase {
    const char* name;
    Lines parts;  // sent 50 ms apart, as separate segments
};

class ClosingReplyToACommand : public NmftpTest, public ::testing::WithParamInterface<ClosingReplyCase> {};

// A 421 or 426 in answer to a command fails it, but the connection stays usable: the second NOOP
// is answered in the same session, with no new login in the script.
TEST_P(ClosingReplyToACommand, FailsItWithTheServersLineHoweverTheLineIsSplit)
{
    greetAndLogin().expect("NOOP");
    std::string line;
    // The pause goes between parts, never before the first, so that a part can arrive alone. "421
    // go", "ing do" and "wn" take two pauses and join to "421 going down", which the error must
    // equal.
    for (const std::string& part : GetParam().parts) {
        if (!line.empty())
            server.delay(std::chrono::milliseconds(50));
        server.send(part);
        line += part;
    }
    server.expect("NOOP").send("200 fine\r\n");
    connect();
    EXPECT_EQ(errorOf([&] { ftp.DoCommand("NOOP"); }), line);
    EXPECT_EQ(events.log, Lines{"failure ctDoCommand"});
    ftp.DoCommand("NOOP");
    EXPECT_EQ(ftp.LastReply, "200 fine\r\n");
    expectScriptPlayed(server);
}

INSTANTIATE_TEST_SUITE_P(Lines, ClosingReplyToACommand,
    ::testing::Values(ClosingReplyCase{"Whole426", {"426 broken\r\n"}},
        ClosingReplyCase{"Split426", {"426 b", "roken\r\n"}},
        ClosingReplyCase{"Split421AfterItsCode", {"421", " going down\r\n"}},
        ClosingReplyCase{"Split421InThreeParts", {"421 go", "ing do", "wn\r\n"}}),
    [](const auto& info) { return std::string(info.param.name); });

// All four replies raise their own line as the error, but the log holds a single failure. The
// three codes above 32767 are rejected without a failure event, while 32767 is stored in
// ReplyNumber and fails as an ordinary reply.
TEST_F(NmftpTest, AReplyCodeTooBigForTheReplyNumberIsAMalformedReply)
{
    const Lines malformed = {"32768 just over\r\n", "40000 odd\r\n", "2147483647 huge\r\n"};
    greetAndLogin();
    for (const std::string& reply : malformed)
        server.expect("NOOP").send(reply);
    server.expect("NOOP").send("32767 edge\r\n");
    connect();
    for (const std::string& reply : malformed)
        EXPECT_EQ(errorOf([&] { ftp.DoCommand("NOOP"); }), reply);
    // Five digits make no reply, however well they fit.
    EXPECT_EQ(errorOf([&] { ftp.DoCommand("NOOP"); }), "32767 edge\r\n");
    EXPECT_EQ(ftp.ReplyNumber, 32767);
    EXPECT_EQ(events.log, Lines{"failure ctDoCommand"});
    expectScriptPlayed(server);
}

// Both lines leave the server in one send. The first NOOP is settled by "200 ok"; the 421 behind
// it must neither cancel the session nor answer the second NOOP.
TEST_F(NmftpTest, A421BehindAnUnreadLineDoesNotCancel)
{
    greetAndLogin().expect("NOOP").send("200 ok\r\n421 going down\r\n").expect("NOOP").send("200 again\r\n");
    connect();
    ftp.DoCommand("NOOP");
    EXPECT_FALSE(ftp.Canceled);
    ftp.DoCommand("NOOP");
    EXPECT_EQ(ftp.LastReply, "200 again\r\n");
    EXPECT_EQ(events.log, (Lines{"success ctDoCommand", "success ctDoCommand"}));
    expectScriptPlayed(server);
}

TEST_F(NmftpTest, OperationsNeedAConnection)
{
    // The server is never started and no OnConnectionRequired is set. The transfers are included
    // because they must fail before creating a data socket or firing an event.
    const std::function<void()> operations[] = {
        [&] { ftp.DoCommand("NOOP"); },
        [&] { ftp.Rename("a", "b"); },
        [&] { ftp.List(); },
        [&] { ftp.Download("a", "b"); },
        [&] { ftp.Upload("a", "b"); },
    };
    for (const auto& operation : operations)
        EXPECT_EQ(errorOf(operation), "Not Connected");
    EXPECT_TRUE(events.log.empty());
    EXPECT_EQ(ftp.DataSocket, nullptr);
}

TEST_F(NmftpTest, AConnectionRequiredHandlerMayConnect)
{
    // The handler runs inside DoCommand; connecting and setting its flag lets that same command go
    // on.
    ftp.OnConnectionRequired = [&](bool& handled) {
        ftp.Connect();
        handled = true;
    };
    greetAndLogin().expect("NOOP").send("200 ok\r\n");
    // Started directly, not through connect(), which would log in beforehand and clear the
    // "connect" entry expected below.
    server.start();
    ftp.DoCommand("NOOP");
    EXPECT_EQ(events.log, (Lines{"connect", "success ctDoCommand"}));
    expectScriptPlayed(server);
}

}  // namespace
}  // namespace tolvex::test

namespace tolvex::test {
namespace {

// The server closes right after a command arrives: the command connects again once and runs
// again; the same close under the command run again is its failure.
TEST_F(NmftpTest, ACommandTheServerClosedUnderConnectsAgainOnceAndRunsAgain)
{
    int reconnects = 0;
    ftp.OnConnectionRequired = [&](bool& handled) {
        ++reconnects;
        ftp.Connect();
        handled = true;
    };
    // Three sessions are scripted: the first drops under "DELE a", the second answers its repeat
    // and then drops under "DELE b", and the third drops under the repeat of "DELE b".
    greetAndLogin().expect("DELE a").closeControl().acceptControl();
    greetAndLogin().expect("DELE a").send("250 deleted\r\n").expect("DELE b").closeControl().acceptControl();
    greetAndLogin().expect("DELE b").closeControl();
    server.start();
    ftp.Connect();
    ftp.Delete("a");
    EXPECT_EQ(reconnects, 1);
    EXPECT_EQ(errorOf([&] { ftp.Delete("b"); }), "Connection Closed");
    // Two, not three: the drop under the repeated command did not call the handler again. The
    // first Connect is not counted, as the test makes it itself.
    EXPECT_EQ(reconnects, 2);
    expectScriptPlayed(server);
}

// Without a handler nothing connects again, as before.
TEST_F(NmftpTest, WithoutAConnectionRequiredHandlerADropUnderACommandIsItsFailure)
{
    greetAndLogin().expect("DELE a").closeControl();
    server.start();
    ftp.Connect();
    EXPECT_EQ(errorOf([&] { ftp.Delete("a"); }), "Connection Closed");
    expectScriptPlayed(server);
}

}  // namespace
}  // namespace tolvex::test
