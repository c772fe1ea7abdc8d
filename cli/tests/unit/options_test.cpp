/*
 * Checks parseOptions with two tables: command lines it must accept, with the fields they lead to,
 * and command lines it must refuse, with a part of the message. A case from the first table
 * carries its own check as a lambda, which the one test body calls on the parsed Options; the
 * second body expects a UsageError and looks into its text. Both tables feed value-parameterized
 * tests, so a new case is one more entry and runs as a test of its own.
 */
#include "cli/ExitCode.h"
#include "cli/Options.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

namespace tolvex::cli {
namespace {

using ::testing::HasSubstr;

// One accepted command line. args leaves out the program's name, and check makes the expectations
// itself, so a case looks only at the fields that matter to it.
struct OptionsCase {
    std::vector<std::string> args;
    std::function<void(const Options&)> check;
};

// What ctest shows for a case: its command line.
std::string joined(const std::vector<std::string>& args)
{
    // The quotes keep an empty argument visible and show where words with spaces end: {"-c", "ls;
    // pwd"} becomes '-c' 'ls; pwd'.
    std::string text;
    for (const std::string& arg : args)
        text.append(text.empty() ? "" : " ").append("'").append(arg).append("'");
    return text.empty() ? "(no arguments)" : text;
}

// GoogleTest finds PrintTo through the namespace of the type; without it, a failure would show the
// raw bytes of the struct, which holds a std::function.
void PrintTo(const OptionsCase& c, std::ostream* os) { *os << joined(c.args); }

class ParseOptions : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(ParseOptions, ReadsTheCommandLine)
{
    GetParam().check(parseOptions(GetParam().args));
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParseOptions,
    ::testing::Values(
        OptionsCase{{}, [](const Options& o) {
                        EXPECT_FALSE(o.server);
                        EXPECT_FALSE(o.user);
                        EXPECT_EQ(o.timeoutMs, 60000);
                        EXPECT_FALSE(o.active);
                        // Without HOST there is no server at all, so the default shows in the
                        // option's own field, not in server->port.
                        EXPECT_EQ(o.port, 21);
                    }},
        OptionsCase{{"-P", "2121", "host"}, [](const Options& o) {
                        // ASSERT_TRUE returns from the lambda when there is no server, so the next
                        // lines never read an empty optional.
                        ASSERT_TRUE(o.server);
                        EXPECT_EQ(o.server->host, "host");
                        EXPECT_EQ(o.server->port, 2121);
                    }},
        OptionsCase{{"--port=2121", "-uann", "h"}, [](const Options& o) {
                        EXPECT_EQ(o.server->port, 2121);
                        EXPECT_EQ(o.user, "ann");
                    }},
        OptionsCase{{"-vqP", "99", "h"}, [](const Options& o) {
                        // Letters without a value can be joined; P comes last because it takes the
                        // next word, 99, as its value.
                        EXPECT_TRUE(o.verbose);
                        EXPECT_TRUE(o.quiet);
                        EXPECT_EQ(o.server->port, 99);
                    }},
        OptionsCase{{"--password-file", "/p", "--timeout", "1500", "h"}, [](const Options& o) {
                        EXPECT_EQ(o.passwordFile, "/p");
                        EXPECT_EQ(o.timeoutMs, 1500);
                    }},
        OptionsCase{{"--proxy", "gate", "h"}, [](const Options& o) {
                        EXPECT_EQ(o.proxy->host, "gate");
                        EXPECT_EQ(o.proxy->port, 21);
                    }},
        OptionsCase{{"--proxy=gate:2100", "h"}, [](const Options& o) { EXPECT_EQ(o.proxy->port, 2100); }},
        OptionsCase{{"-c", "ls; pwd"}, [](const Options& o) {
                        EXPECT_EQ(o.commands, "ls; pwd");
                        EXPECT_FALSE(o.server);
                    }},
        // What follows HOST is the command's, even when it looks like an option.
        OptionsCase{{"h", "get", "-v", "x"}, [](const Options& o) {
                        EXPECT_FALSE(o.verbose);
                        EXPECT_EQ(o.command, (std::vector<std::string>{"get", "-v", "x"}));
                    }},
        OptionsCase{{"--", "-host"}, [](const Options& o) { EXPECT_EQ(o.server->host, "-host"); }},
        OptionsCase{{"-P", "2121", "ann@host"}, [](const Options& o) {
                        EXPECT_EQ(o.server->user, "ann");
                        EXPECT_EQ(o.server->host, "host");
                        EXPECT_EQ(o.server->port, 2121);
                        EXPECT_EQ(o.serverText, "ann@host");
                    }},
        OptionsCase{{"-P", "2121", "host:99"}, [](const Options& o) { EXPECT_EQ(o.server->port, 99); }},
        OptionsCase{{"FTP://a%40b@host:2100/pub/a%20b.txt"}, [](const Options& o) {
                        // %40 gives an '@' within the user name, and only the bare one ends it.
                        // The slash after the port is no part of the path.
                        EXPECT_EQ(o.server->user, "a@b");
                        EXPECT_EQ(o.server->host, "host");
                        EXPECT_EQ(o.server->port, 2100);
                        EXPECT_EQ(o.server->path, "pub/a b.txt");
                    }},
        OptionsCase{{"::1"}, [](const Options& o) {
                        // The colons belong to the address here, so the final 1 is not taken for a
                        // port.
                        EXPECT_EQ(o.server->host, "::1");
                        EXPECT_EQ(o.server->port, 21);
                    }},
        // A bracketed or bare IPv6 address names no port: the port option and ftps://'s 990 stand.
        OptionsCase{{"-P", "2121", "::1"}, [](const Options& o) { EXPECT_EQ(o.server->port, 2121); }},
        OptionsCase{{"-P", "2121", "[::1]"}, [](const Options& o) { EXPECT_EQ(o.server->port, 2121); }},
        OptionsCase{{"ftps://[::1]/pub"}, [](const Options& o) { EXPECT_EQ(o.server->port, 990); }},
        OptionsCase{{"[::1]:2121"}, [](const Options& o) {
                        EXPECT_EQ(o.server->host, "::1");
                        EXPECT_EQ(o.server->port, 2121);
                    }},
        OptionsCase{{"ftp://ann@[::1]:2121/pub"}, [](const Options& o) {
                        EXPECT_EQ(o.server->user, "ann");
                        EXPECT_EQ(o.server->host, "::1");
                        EXPECT_EQ(o.server->port, 2121);
                        EXPECT_EQ(o.server->path, "pub");
                    }},
        OptionsCase{{"ftp://host/"}, [](const Options& o) {
                        // A lone slash names no path: the field stays unset rather than empty.
                        EXPECT_FALSE(o.server->user);
                        EXPECT_FALSE(o.server->path);
                        EXPECT_EQ(o.server->port, 21);
                    }},
        OptionsCase{{"--active", "-t0", "h"}, [](const Options& o) {
                        EXPECT_TRUE(o.active);
                        EXPECT_EQ(o.timeoutMs, 0);
                    }},
        OptionsCase{{"h"}, [](const Options& o) { EXPECT_EQ(o.tls, TlsChoice::Auto); }},
        OptionsCase{{"--tls", "off", "h"}, [](const Options& o) { EXPECT_EQ(o.tls, TlsChoice::Off); }},
        OptionsCase{{"--tls=require", "h"}, [](const Options& o) {
                        EXPECT_EQ(o.tls, TlsChoice::Require);
                        // Required TLS starts on the plain port, so the default stays 21; implicit
                        // TLS is what moves it to 990.
                        EXPECT_EQ(o.server->port, 21);
                    }},
        OptionsCase{{"--tls", "implicit", "h"}, [](const Options& o) {
                        EXPECT_EQ(o.tls, TlsChoice::Implicit);
                        EXPECT_EQ(o.server->port, 990);
                    }},
        OptionsCase{{"ftps://ann@h/pub"}, [](const Options& o) {
                        EXPECT_EQ(o.tls, TlsChoice::Implicit);
                        EXPECT_EQ(o.server->port, 990);
                        EXPECT_EQ(o.server->path, "pub");
                    }},
        OptionsCase{{"-P", "2990", "FTPS://h"}, [](const Options& o) { EXPECT_EQ(o.server->port, 2990); }},
        OptionsCase{{"--tls", "off", "ftpes://h:2121"}, [](const Options& o) {
                        EXPECT_EQ(o.tls, TlsChoice::Require);
                        EXPECT_EQ(o.server->port, 2121);
                    }},
        OptionsCase{{"--trust-fingerprint", "SHA256:AB:CD", "h"}, [](const Options& o) { EXPECT_EQ(o.trustFingerprint, "SHA256:AB:CD"); }},
        OptionsCase{{"h"}, [](const Options& o) { EXPECT_EQ(o.charset, platform::Charset::automatic); }},
        OptionsCase{{"--charset", "koi8-r", "h"}, [](const Options& o) { EXPECT_EQ(o.charset, platform::Charset::koi8r); }},
        OptionsCase{{"--charset=CP1251", "h"}, [](const Options& o) { EXPECT_EQ(o.charset, platform::Charset::cp1251); }},
        OptionsCase{{"--help"}, [](const Options& o) { EXPECT_TRUE(o.help); }},
        OptionsCase{{"--version"}, [](const Options& o) { EXPECT_TRUE(o.version); }}));

// One refused command line. message is only the part of the error text that matters, so the
// wording around it may change without touching the table.
struct RefusedCase {
    std::vector<std::string> args;
    const char* message;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << joined(c.args); }

class RefuseOptions : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefuseOptions, NamesWhatIsWrong)
{
    try {
        parseOptions(GetParam().args);
        // FAIL leaves the test when nothing was thrown. An exception of another type is not caught
        // here, and GoogleTest reports it as a failure.
        FAIL() << "accepted";
    } catch (const UsageError& e) {
        EXPECT_THAT(e.what(), HasSubstr(GetParam().message));
    }
}

// Several ports test the width of the number: 65536 is the first one too large, and 4294967297 is
// 2^32 + 1, which 32 bits would cut to 1. In "-P -1" the next word is taken as the value although
// it begins with a dash, so the complaint is about the port and not about an option. The escapes
// %0d%0a decode to CR LF, which ends a command in FTP, so such a path would not stay on one line.
// "a%2" has one hex digit where two are needed.
INSTANTIATE_TEST_SUITE_P(
    Table, RefuseOptions,
    ::testing::Values(RefusedCase{{"--bogus"}, "unknown option '--bogus'"},
                      RefusedCase{{"-x"}, "unknown option '-x'"},
                      RefusedCase{{"--password", "secret", "h"}, "unknown option '--password'"},
                      RefusedCase{{"-P"}, "--port needs a value"},
                      RefusedCase{{"-P", "0", "h"}, "--port needs a port from 1 to 65535, not '0'"},
                      RefusedCase{{"-P", "65536", "h"}, "not '65536'"},
                      RefusedCase{{"-P", "21x", "h"}, "not '21x'"},
                      // Never wrapped into 1-65535 (67900 would be 2364).
                      RefusedCase{{"-P", "67900", "h"}, "--port needs a port from 1 to 65535, not '67900'"},
                      RefusedCase{{"-P", "-1", "h"}, "not '-1'"},
                      RefusedCase{{"h:67900"}, "HOST needs a port from 1 to 65535, not '67900'"},
                      RefusedCase{{"ftp://h:4294967297/x"}, "not '4294967297'"},
                      RefusedCase{{"--proxy", "gate:67900", "h"}, "--proxy needs a port from 1 to 65535, not '67900'"},
                      RefusedCase{{"-t", "-5", "h"}, "--timeout needs milliseconds"},
                      RefusedCase{{"--tls", "maybe", "h"}, "--tls needs off, auto, require or implicit, not 'maybe'"},
                      RefusedCase{{"--charset", "latin1", "h"},
                                  "--charset needs auto, utf-8, cp1251, koi8-r, cp866 or cp1250, not 'latin1'"},
                      RefusedCase{{"--trust-fingerprint", "AB:CD", "h"}, "--trust-fingerprint needs the SHA256:"},
                      RefusedCase{{"sftp://h"}, "only ftp:// addresses (or ftps://, ftpes://)"},
                      RefusedCase{{"--proxy", ":21", "h"}, "--proxy needs a host name"},
                      RefusedCase{{"--proxy", "gate:", "h"}, "--proxy needs a port"},
                      RefusedCase{{"--verbose=yes"}, "--verbose takes no value"},
                      RefusedCase{{"-u", "", "h"}, "--user needs a non-empty name"},
                      RefusedCase{{""}, "HOST must not be empty"},
                      RefusedCase{{"ftp://ann:pw@h"}, "no password in the address"},
                      RefusedCase{{"ann:pw@h"}, "no password in the address"},
                      RefusedCase{{"http://h/"}, "only ftp:// addresses"},
                      RefusedCase{{"ftp://h/a%0d%0aDELE%20x"}, "line break"},
                      RefusedCase{{"ftp://h/a%2"}, "broken %-escape"},
                      RefusedCase{{"@h"}, "empty user name"},
                      RefusedCase{{"[::1:21"}, "HOST: no ']' after the '['"},
                      RefusedCase{{"[::1]21"}, "only ':PORT' may follow the ']'"},
                      RefusedCase{{"[::1]:0"}, "HOST needs a port from 1 to 65535, not '0'"},
                      RefusedCase{{"[]:21"}, "HOST needs a host name"},
                      RefusedCase{{"ann@"}, "HOST needs a host name"},
                      RefusedCase{{"-c", "ls", "h", "pwd"}, "not both"}));

}  // namespace
}  // namespace tolvex::cli
