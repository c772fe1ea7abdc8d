// Each command against pyftpdlib: a table of scripts with the files before, and the outputs,
// exit status and files after.
#include "cli/tests/support/CliFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>

namespace tolvex::cli::test {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::ContainsRegex;
using ::testing::Eq;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Matcher;
using ::testing::MatchesRegex;
using ::testing::Not;

using Files = std::map<std::string, std::string>;                 // "name/" is a folder
using Expected = std::map<std::string, std::optional<std::string>>;  // nullopt: must be absent

// One line on stderr: the failure is reported once, in one line, naming what failed.
Matcher<const std::string&> oneLineWith(const std::string& text)
{
    return AllOf(HasSubstr(text), MatchesRegex("tolvex-cli: [^\n]*\n"));
}

struct ScriptCase {
    std::string name;
    Files server;
    Files local;
    std::string commands;
    int exitCode;
    Matcher<const std::string&> out;
    Matcher<const std::string&> err;
    Expected serverAfter;
    Expected localAfter;
};

void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.commands; }

void place(const tolvex::test::TempDir& dir, const Files& files)
{
    for (const auto& [path, content] : files) {
        if (path.ends_with('/'))
            dir.mkdir(path);
        else
            dir.write(path, content);
    }
}

void check(const fs::path& root, const Expected& expected, const char* side)
{
    for (const auto& [path, content] : expected) {
        const fs::path full = root / path;
        if (!content) {
            EXPECT_FALSE(fs::exists(full)) << side << " " << path << " should not exist";
        } else if (path.ends_with('/')) {
            EXPECT_TRUE(fs::is_directory(full)) << side << " folder " << path;
        } else {
            ASSERT_TRUE(fs::is_regular_file(full)) << side << " file " << path;
            std::ifstream in(full, std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), *content) << side << " " << path;
        }
    }
}

class Commands : public CliAgainstServer, public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(Commands, RunAsScripted)
{
    const ScriptCase& c = GetParam();
    place(server.files(), c.server);
    place(local, c.local);
    std::string script = c.commands;
    for (std::size_t at; (at = script.find("%PORT%")) != std::string::npos;)
        script.replace(at, 6, port());
    const CliResult result = commands(script);
    EXPECT_EQ(result.exitCode, c.exitCode) << result;
    EXPECT_THAT(result.out, c.out) << result;
    EXPECT_THAT(result.err, c.err) << result;
    check(server.root(), c.serverAfter, "server");
    check(local.path(), c.localAfter, "local");
}

const std::string kBinary = randomBytes(300000, 1);
const std::string kUpload = randomBytes(200000, 2);
// A LIST line of pyftpdlib as sent, after its type letter: permissions, links, owner, group.
const std::string kEntry = "[-rwx]{9} +[0-9]+ [^ ]+ +[^ ]+ +";
const std::string kDate = "[A-Z][a-z]{2} [ 0-9]?[0-9] [ 0-9:]{4,5}";

INSTANTIATE_TEST_SUITE_P(
    Table, Commands,
    ::testing::Values(
        ScriptCase{"pwd_prints_the_folder", {}, {}, "pwd", 0, Eq("/\n"), IsEmpty(), {}, {}},
        ScriptCase{"cd_changes_the_remote_folder", {{"docs/", ""}}, {}, "cd docs; pwd", 0, Eq("/docs\n"), IsEmpty(), {}, {}},
        ScriptCase{"quoted_words_keep_their_blanks", {{"my docs/", ""}}, {}, "cd \"my docs\"; pwd", 0, Eq("/my docs\n"),
                   IsEmpty(), {}, {}},
        ScriptCase{"ls_prints_the_lines_as_sent",
                   {{"a.txt", "hello\n"}, {"docs/", ""}},
                   {},
                   "ls",
                   0,
                   AllOf(ContainsRegex("(^|\n)-" + kEntry + "6 " + kDate + " a\\.txt\n"),
                         ContainsRegex("(^|\n)d" + kEntry + "[0-9]+ " + kDate + " docs\n"), MatchesRegex("[^\n]*\n[^\n]*\n")),
                   IsEmpty(),
                   {},
                   {}},
        ScriptCase{"dir_prints_the_parsed_entries_tab_separated",
                   {{"a.txt", "hello\n"}},
                   {},
                   "dir",
                   0,
                   MatchesRegex("-rw-r--r--\t6\t[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}\ta\\.txt\n"),
                   IsEmpty(),
                   {},
                   {}},
        ScriptCase{"dir_keeps_names_with_blanks_and_cyrillic_whole",
                   {{"отчёт за год.txt", "x"}},
                   {},
                   "dir",
                   0,
                   MatchesRegex("[^\t]+\t1\t[^\t]+\tотчёт за год\\.txt\n"),
                   IsEmpty(),
                   {},
                   {}},
        ScriptCase{"mkdir_makes_a_remote_folder", {}, {}, "mkdir new", 0, IsEmpty(), IsEmpty(), {{"new/", ""}}, {}},
        ScriptCase{"rmdir_removes_it", {{"old/", ""}}, {}, "rmdir old", 0, IsEmpty(), IsEmpty(), {{"old/", std::nullopt}}, {}},
        ScriptCase{"rm_deletes_a_file", {{"a.txt", "x"}}, {}, "rm a.txt", 0, IsEmpty(), IsEmpty(), {{"a.txt", std::nullopt}}, {}},
        ScriptCase{"mv_renames",
                   {{"a.txt", "moved"}},
                   {},
                   "mv a.txt \"b c.txt\"",
                   0,
                   IsEmpty(),
                   IsEmpty(),
                   {{"a.txt", std::nullopt}, {"b c.txt", "moved"}},
                   {}},
        ScriptCase{"quote_sends_the_words_and_shows_the_reply_on_stderr",
                   {{"a.txt", "x"}},
                   {},
                   "quote MDTM a.txt",
                   0,
                   IsEmpty(),
                   MatchesRegex("213 [0-9]{14}\n"),
                   {},
                   {}},
        ScriptCase{"get_names_the_file_after_the_last_path_part",
                   {{"docs/inner.txt", "inner"}},
                   {},
                   "get docs/inner.txt",
                   0,
                   IsEmpty(),
                   IsEmpty(),
                   {},
                   {{"inner.txt", "inner"}, {"docs/", std::nullopt}}},
        ScriptCase{"get_to_a_local_name", {{"a.txt", "a"}}, {}, "get a.txt \"my copy.txt\"", 0, IsEmpty(), IsEmpty(), {},
                   {{"my copy.txt", "a"}, {"a.txt", std::nullopt}}},
        ScriptCase{"get_is_binary", {{"bin.dat", kBinary}}, {}, "get bin.dat", 0, IsEmpty(), IsEmpty(), {}, {{"bin.dat", kBinary}}},
        ScriptCase{"get_refuses_a_default_name_that_is_no_local_name",
                   {{"docs/", ""}},
                   {},
                   "get docs/",
                   1,
                   IsEmpty(),
                   oneLineWith("give LOCAL"),
                   {},
                   {}},
        ScriptCase{"put_names_the_file_after_the_local_name_part",
                   {},
                   {{"sub/up.dat", kUpload}},
                   "put sub/up.dat",
                   0,
                   IsEmpty(),
                   IsEmpty(),
                   {{"up.dat", kUpload}, {"sub/", std::nullopt}},
                   {}},
        ScriptCase{"put_to_a_remote_name", {}, {{"up.txt", "u"}}, "put up.txt there.txt", 0, IsEmpty(), IsEmpty(),
                   {{"there.txt", "u"}, {"up.txt", std::nullopt}}, {}},
        ScriptCase{"put_of_a_missing_file_fails_before_asking_the_server",
                   {},
                   {},
                   "put nothing.txt",
                   1,
                   IsEmpty(),
                   oneLineWith("nothing.txt: no such file"),
                   {{"nothing.txt", std::nullopt}},
                   {}},
        ScriptCase{"lcd_changes_the_local_folder",
                   {{"a.txt", "a"}},
                   {{"in/", ""}},
                   "lcd in; get a.txt",
                   0,
                   IsEmpty(),
                   IsEmpty(),
                   {},
                   {{"in/a.txt", "a"}, {"a.txt", std::nullopt}}},
        ScriptCase{"lcd_to_a_missing_folder_fails", {}, {}, "lcd nowhere", 1, IsEmpty(), oneLineWith("lcd: nowhere: "), {}, {}},
        ScriptCase{"the_first_failing_command_ends_the_run",
                   {{"a.txt", "a"}},
                   {},
                   "get missing.txt; get a.txt",
                   1,
                   IsEmpty(),
                   oneLineWith("get: 550 "),
                   {},
                   {{"a.txt", std::nullopt}, {"missing.txt", std::nullopt}}},
        ScriptCase{"a_failed_cd_stops_before_pwd", {}, {}, "cd nowhere; pwd", 1, IsEmpty(), oneLineWith("cd: 550 "), {}, {}},
        ScriptCase{"an_unknown_command_stops_everything_before_it_runs",
                   {{"a.txt", "a"}},
                   {},
                   "get a.txt; frobnicate",
                   2,
                   IsEmpty(),
                   AllOf(oneLineWith("unknown command 'frobnicate'"), HasSubstr("--help")),
                   {},
                   {{"a.txt", std::nullopt}}},
        ScriptCase{"too_few_arguments", {}, {}, "get", 2, IsEmpty(), oneLineWith("wrong number of arguments: get REMOTE [LOCAL]"),
                   {}, {}},
        ScriptCase{"too_many_arguments", {}, {}, "pwd now", 2, IsEmpty(), oneLineWith("wrong number of arguments: pwd"), {}, {}},
        ScriptCase{"a_port_out_of_range_is_refused_never_wrapped", {}, {}, "pwd; open 127.0.0.1 67900", 2, IsEmpty(),
                   oneLineWith("open needs a port from 1 to 65535, not '67900'"), {}, {}},
        ScriptCase{"a_name_with_blanks_unquoted_gets_a_hint", {{"My Folder/", ""}}, {}, "cd My Folder", 2, IsEmpty(),
                   oneLineWith("wrong number of arguments: cd DIR; a name with blanks goes in quotes: 'My Folder'"), {}, {}},
        ScriptCase{"an_open_quote", {}, {}, "get \"a.txt", 2, IsEmpty(), oneLineWith("unterminated double quote"), {}, {}},
        ScriptCase{"open_with_a_bad_port", {}, {}, "open 127.0.0.1 99999", 2, IsEmpty(), oneLineWith("not '99999'"), {}, {}},
        ScriptCase{"a_command_after_close_finds_no_connection", {}, {}, "close; pwd", 3, IsEmpty(),
                   oneLineWith("pwd: not connected"), {}, {}},
        ScriptCase{"quit_leaves_at_once", {}, {}, "pwd; quit; get missing.txt", 0, Eq("/\n"), IsEmpty(), {}, {}},
        ScriptCase{"bye_and_exit_leave_too", {}, {}, "pwd; bye; pwd; exit", 0, Eq("/\n"), IsEmpty(), {}, {}},
        ScriptCase{"quote_prints_every_line_of_a_multi_line_reply", {}, {}, "quote HELP", 0, IsEmpty(),
                   AllOf(MatchesRegex("214-[^\n]*\n( [^\n]*\n)+214 [^\n]*\n"), HasSubstr(" RETR "), HasSubstr(" STOR ")), {}, {}},
        ScriptCase{"a_refused_quote_shows_its_reply_once", {}, {}, "quote BOGUS", 1, IsEmpty(), MatchesRegex("50[0-9] [^\n]*\n"),
                   {}, {}},
        ScriptCase{"ls_of_a_folder_lists_it_and_comes_back",
                   {{"docs/inner.txt", "inner"}, {"top.txt", "t"}},
                   {},
                   "ls docs; pwd",
                   0,
                   MatchesRegex("-" + kEntry + "5 " + kDate + " inner\\.txt\n/\n"),
                   IsEmpty(),
                   {},
                   {}},
        ScriptCase{"ls_and_dir_of_a_file_give_its_line",
                   {{"docs/inner.txt", "inner"}, {"docs/other.txt", "o"}},
                   {},
                   "ls docs/inner.txt; dir docs/inner.txt; pwd",
                   0,
                   MatchesRegex("-" + kEntry + "5 " + kDate + " inner\\.txt\n-[-rwx]{9}\t5\t[^\t]+\tinner\\.txt\n/\n"),
                   IsEmpty(),
                   {},
                   {}},
        ScriptCase{"ls_of_nothing_fails", {}, {}, "ls nowhere", 1, IsEmpty(), oneLineWith("ls: nowhere: no such remote file or folder"),
                   {}, {}},
        ScriptCase{"dir_of_nothing_shows_the_servers_reply_as_ls_does", {}, {}, "dir nowhere", 1, IsEmpty(),
                   oneLineWith("dir: nowhere: no such remote file or folder (550 "), {}, {}},
        ScriptCase{"ls_and_dir_take_options_and_match_patterns_against_the_listing",
                   {{"report 1.txt", "1"}, {"report 2.txt", "2"}, {"readme.md", "r"}, {"docs/a.txt", "a"}, {"docs/b.md", "b"}},
                   {},
                   "ls -la report*; dir *.md docs/*.txt; ls -l; pwd",
                   0,
                   MatchesRegex("-" + kEntry + "1 " + kDate + " report 1\\.txt\n-" + kEntry + "1 " + kDate +
                                " report 2\\.txt\n-[-rwx]{9}\t1\t[^\t]+\treadme\\.md\n-[-rwx]{9}\t1\t[^\t]+\ta\\.txt\n"
                                "([^\n]*\n){4}/\n"),
                   IsEmpty(),
                   {},
                   {}},
        ScriptCase{"a_pattern_that_matches_nothing_fails", {{"a.txt", "a"}}, {}, "ls *.zip", 1, IsEmpty(),
                   oneLineWith("ls: *.zip: no remote file matches"), {}, {}},
        ScriptCase{"an_option_the_server_does_not_take_leaves_a_plain_listing", {{"a.txt", "a"}}, {}, "ls -R", 0,
                   MatchesRegex("-" + kEntry + "1 " + kDate + " a\\.txt\n"),
                   oneLineWith("ls: the server does not take -R (550 "), {}, {}},
        ScriptCase{"an_option_is_letters_or_digits", {}, {}, "ls '-l DELE a.txt'", 2, IsEmpty(),
                   oneLineWith("ls: an option is letters or digits after '-'"), {}, {}},
        ScriptCase{"a_name_starting_with_a_dash_goes_after_two_dashes", {{"-x.txt", "x"}}, {}, "ls -- -x.txt; dir -- -x*", 0,
                   MatchesRegex("-" + kEntry + "1 " + kDate + " -x\\.txt\n-[-rwx]{9}\t1\t[^\t]+\t-x\\.txt\n"), IsEmpty(),
                   {}, {}},
        ScriptCase{"get_to_standard_output_and_cat",
                   {{"docs/a.txt", "first\n"}, {"b.bin", kBinary}},
                   {},
                   "get docs/a.txt -; cat b.bin",
                   0,
                   Eq("first\n" + kBinary),
                   IsEmpty(),
                   {},
                   {{"a.txt", std::nullopt}, {"-", std::nullopt}}},
        ScriptCase{"a_full_disk_is_named_with_the_engines_text",
                   {{"big.bin", kBinary}},
                   {},
                   "get big.bin /dev/full",
                   1,
                   IsEmpty(),
                   oneLineWith("get: /dev/full: No space left on device (Unable to write to /dev/full)"),
                   {},
                   {}},
        ScriptCase{"mget_takes_every_match_of_every_pattern",
                   {{"a.txt", "a"}, {"b.txt", "b"}, {"c.bin", "c"}, {"d.dat", "d"}, {"e.txt/", ""}, {"docs/f.txt", "f"}},
                   {},
                   "mget *.txt [cd].* docs/*",
                   0,
                   IsEmpty(),
                   IsEmpty(),
                   {},
                   {{"a.txt", "a"}, {"b.txt", "b"}, {"c.bin", "c"}, {"d.dat", "d"}, {"f.txt", "f"}, {"e.txt", std::nullopt}}},
        ScriptCase{"mget_takes_patterns_in_folder_parts",
                   {{"tree/a/x.md", "x"}, {"tree/b/y.md", "y"}, {"tree/b/z.txt", "z"}, {"tree/c.md", "c"}, {"other/w.md", "w"}},
                   {},
                   "mget tree/*/*.md /t*/b/*.txt; pwd",
                   0,
                   Eq("/\n"),
                   IsEmpty(),
                   {},
                   {{"x.md", "x"}, {"y.md", "y"}, {"z.txt", "z"}, {"c.md", std::nullopt}, {"w.md", std::nullopt}}},
        ScriptCase{"mget_refuses_two_matches_of_one_name", {{"t/a/same.md", "1"}, {"t/b/same.md", "2"}}, {}, "mget t/*/same.md", 1,
                   IsEmpty(), oneLineWith("two matches are named same.md; nothing was copied"), {}, {{"same.md", std::nullopt}}},
        ScriptCase{"mget_without_a_match_fails", {{"a.txt", "a"}}, {}, "mget *.zip", 1, IsEmpty(),
                   oneLineWith("mget: *.zip: no remote file matches"), {}, {}},
        ScriptCase{"mput_takes_every_local_match",
                   {},
                   {{"a.txt", "a"}, {"b.txt", "b"}, {"c.bin", "c"}, {"sub/d.txt", "d"}},
                   "mput *.txt sub/*",
                   0,
                   IsEmpty(),
                   IsEmpty(),
                   {{"a.txt", "a"}, {"b.txt", "b"}, {"d.txt", "d"}, {"c.bin", std::nullopt}},
                   {}},
        ScriptCase{"mput_without_a_match_fails", {}, {}, "mput *.zip", 1, IsEmpty(), oneLineWith("mput: *.zip: no local file matches"),
                   {}, {}},
        ScriptCase{"shell_quotes_and_escapes_name_files",
                   {},
                   {{"Отчёт 2024.txt", "r"}, {"it's.txt", "i"}},
                   "put 'Отчёт 2024.txt' one.txt; put Отчёт\\ 2024.txt two.txt; put it\\'s.txt",
                   0,
                   IsEmpty(),
                   IsEmpty(),
                   {{"one.txt", "r"}, {"two.txt", "r"}, {"it's.txt", "i"}},
                   {}},
        ScriptCase{"delete_and_rename_are_rm_and_mv",
                   {{"a.txt", "a"}, {"b.txt", "b"}},
                   {},
                   "delete a.txt; rename b.txt c.txt",
                   0,
                   IsEmpty(),
                   IsEmpty(),
                   {{"a.txt", std::nullopt}, {"b.txt", std::nullopt}, {"c.txt", "b"}},
                   {}},
        // pyftpdlib sends text with CR LF and stores what arrives with LF; binary shows its own bytes.
        ScriptCase{"ascii_and_binary_set_the_type",
                   {{"lines.txt", "a\nb\n\nc\rd\n"}},
                   {{"up.txt", "x\r\ny\n"}},
                   "ascii; get lines.txt; put up.txt; bin; get lines.txt raw.txt; put up.txt up.raw; binary",
                   0,
                   IsEmpty(),
                   IsEmpty(),
                   {{"up.txt", "x\ny\n"}, {"up.raw", "x\r\ny\n"}},
                   {{"lines.txt", "a\nb\n\nc\rd\n"}, {"raw.txt", "a\nb\n\nc\rd\n"}}},
        ScriptCase{"a_text_transfer_is_not_resumed",
                   {{"part.txt", "ab\ncd\n"}},
                   {{"part.txt", "ab"}},
                   "ascii; reget part.txt",
                   1,
                   IsEmpty(),
                   oneLineWith("reget: Refused: a text-mode (TYPE A) transfer cannot resume at byte 2"),
                   {{"part.txt", "ab\ncd\n"}},
                   {{"part.txt", "ab"}}},
        ScriptCase{"a_text_upload_is_not_resumed",
                   {{"more.txt", "ab"}},
                   {{"more.txt", "ab\ncd\n"}},
                   "ascii; reput more.txt",
                   1,
                   IsEmpty(),
                   oneLineWith("reput: Refused: a text-mode (TYPE A) transfer cannot resume at byte 2"),
                   {{"more.txt", "ab"}},
                   {}},
        // The shell takes the rest of the line, ";" and all: the last ls is the shell's.
        ScriptCase{"lpwd_lls_and_the_shell_act_locally",
                   {},
                   {{"here.txt", "h"}},
                   "lpwd; lls; !echo \"$((6*7))\"; ls",
                   0,
                   MatchesRegex("/[^\n]*tolvex-cli-local[^\n]*\nhere\\.txt\n42\nhere\\.txt\n"),
                   IsEmpty(),
                   {},
                   {}},
        ScriptCase{"mkdir_p_makes_every_missing_folder_and_takes_those_there",
                   {{"a/", ""}},
                   {},
                   "mkdir -p a/b/c; mkdir -p a/b; mkdir -p /a/d/; mkdir plain",
                   0,
                   IsEmpty(),
                   IsEmpty(),
                   {{"a/b/c/", ""}, {"a/d/", ""}, {"plain/", ""}},
                   {}},
        ScriptCase{"mkdir_p_through_a_file_fails_naming_it", {{"f", "x"}}, {}, "mkdir -p f/g", 1, IsEmpty(),
                   oneLineWith("mkdir: f: 550 "), {{"f", "x"}}, {}},
        ScriptCase{"rm_r_removes_a_whole_tree_from_anywhere",
                   {{"t/a.txt", "a"}, {"t/s/b.txt", "b"}, {"t/s/e/", ""}, {"keep.txt", "k"}, {"t2/x", "x"}},
                   {},
                   "cd t2; rm -r /t/; pwd; rm -r x; cd ..; rm -r t2",
                   0,
                   Eq("/t2\n"),
                   IsEmpty(),
                   {{"t/", std::nullopt}, {"t2/", std::nullopt}, {"keep.txt", "k"}},
                   {}},
        ScriptCase{"rm_r_of_self_or_parent_is_refused", {{"t/a.txt", "a"}}, {}, "cd t; rm -r ..", 1, IsEmpty(),
                   oneLineWith("rm: ..: not removed: name the folder itself"), {{"t/a.txt", "a"}}, {}},
        ScriptCase{"size_and_modtime_print_what_the_server_says",
                   {{"a.txt", "hello"}},
                   {},
                   "size a.txt; modtime a.txt",
                   0,
                   MatchesRegex("5\n20[0-9]{2}-[01][0-9]-[0-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-5][0-9] UTC\n"),
                   IsEmpty(),
                   {},
                   {}},
        ScriptCase{"size_of_a_missing_file_fails", {}, {}, "size nothing", 1, IsEmpty(), oneLineWith("size: 550 "), {}, {}},
        ScriptCase{"cd_and_lcd_dash_go_back_to_the_folder_before",
                   {{"docs/in/", ""}},
                   {{"here/", ""}},
                   "cd docs/in; cd /; cd -; pwd; cd -; pwd; lcd here; lcd -; lcd -; lpwd",
                   0,
                   MatchesRegex("/docs/in\n/\n/[^\n]*tolvex-cli-local[^\n]*/here\n"),
                   IsEmpty(),
                   {},
                   {}},
        ScriptCase{"cd_dash_without_an_earlier_folder_fails", {}, {}, "cd -", 1, IsEmpty(),
                   oneLineWith("cd: no earlier folder to go back to"), {}, {}},
        ScriptCase{"site_shows_the_reply_and_chmod_checks_its_mode",
                   {{"a.txt", "a"}},
                   {},
                   "site HELP; chmod 9x a.txt",
                   2,
                   IsEmpty(),
                   AllOf(HasSubstr("214"), HasSubstr("chmod needs an octal MODE such as 644 or 0755, not '9x'")),
                   {},
                   {}},
        ScriptCase{"shell_commands_never_inherit_the_password", {}, {}, "!env", 0,
                   AllOf(HasSubstr("PATH="), Not(HasSubstr("TOLVEX_PASSWORD"))), IsEmpty(), {}, {}},
        ScriptCase{"a_failing_shell_command_fails", {}, {}, "!exit 3", 1, IsEmpty(), oneLineWith("exit status 3"), {}, {}},
        ScriptCase{"help_names_a_commands_use", {}, {}, "help get; ? mget", 0, IsEmpty(),
                   AllOf(HasSubstr("get REMOTE [LOCAL]"), HasSubstr("mget [-j N] PATTERN..."), Not(HasSubstr("putdir"))), {}, {}},
        ScriptCase{"getdir_of_a_path_copies_its_last_folder_here",
                   {{"a/b/c.txt", "c"}, {"a/b/d/e.txt", "e"}},
                   {},
                   "getdir a/b; pwd",
                   0,
                   Eq("/\n"),
                   IsEmpty(),
                   {},
                   {{"b/c.txt", "c"}, {"b/d/e.txt", "e"}, {"a/", std::nullopt}}},
        ScriptCase{"putdir_of_a_path_copies_its_last_folder_there",
                   {},
                   {{"x/b/c.txt", "c"}, {"x/b/d/e.txt", "e"}},
                   "putdir x/b; put x/b/c.txt back.txt",
                   0,
                   IsEmpty(),
                   IsEmpty(),
                   {{"b/c.txt", "c"}, {"b/d/e.txt", "e"}, {"x/", std::nullopt}, {"back.txt", "c"}},
                   {}},
        ScriptCase{"reput_into_a_path_resumes_there",
                   {{"docs/part.bin", kUpload.substr(0, 1000)}},
                   {{"part.bin", kUpload}},
                   "reput part.bin docs/part.bin; pwd",
                   0,
                   Eq("/\n"),
                   IsEmpty(),
                   {{"docs/part.bin", kUpload}, {"part.bin", std::nullopt}},
                   {}},
        ScriptCase{"open_takes_user_port_and_an_ftp_address_with_a_folder",
                   {{"docs/", ""}},
                   {},
                   "open tester@127.0.0.1:%PORT%; pwd; open ftp://tester@127.0.0.1:%PORT%/docs; pwd; user tester; pwd",
                   0,
                   Eq("/\n/docs\n/\n"),
                   IsEmpty(),
                   {},
                   {}},
        ScriptCase{"get_of_an_ftp_address_fetches_the_file",
                   {{"docs/a.txt", "a"}},
                   {},
                   "close; get ftp://tester@127.0.0.1:%PORT%/docs/a.txt; pwd",
                   0,
                   Eq("/\n"),
                   IsEmpty(),
                   {},
                   {{"a.txt", "a"}}},
        ScriptCase{"an_address_never_carries_a_password", {}, {}, "open ftp://tester:secret@127.0.0.1", 2, IsEmpty(),
                   AllOf(oneLineWith("no password in the address"), Not(HasSubstr("secret"))), {}, {}}),
    [](const ::testing::TestParamInfo<ScriptCase>& info) { return info.param.name; });

TEST_F(CliAgainstServer, ACommandAfterHostTakesItsWordsAsGiven)
{
    server.files().write("my notes.txt", "n");
    const CliResult result = cli({"127.0.0.1", "get", "my notes.txt"});
    EXPECT_EQ(result.exitCode, 0) << result;
    EXPECT_EQ(local.read("my notes.txt"), "n");
    EXPECT_EQ(cli({"127.0.0.1", "get"}).exitCode, 2);
}

TEST_F(CliAgainstServer, CommandsComeFromStandardInputOneALine)
{
    server.files().mkdir("docs");
    const CliResult result = cli({"127.0.0.1"}, "pwd\n# a note\n\ncd docs\r\npwd\n");
    EXPECT_EQ(result.exitCode, 0) << result;
    EXPECT_EQ(result.out, "/\n/docs\n");
    EXPECT_EQ(result.err, "") << "no prompt when standard input is no terminal";
}

TEST_F(CliAgainstServer, AFailureOnStandardInputEndsTheRunWhereItHappens)
{
    const CliResult failed = cli({"127.0.0.1"}, "pwd\ncd nowhere\npwd\n");
    EXPECT_EQ(failed.exitCode, 1) << failed;
    EXPECT_EQ(failed.out, "/\n");
    const CliResult misspelt = cli({"127.0.0.1"}, "pwd\nbogus\npwd\n");
    EXPECT_EQ(misspelt.exitCode, 2) << misspelt;
    EXPECT_EQ(misspelt.out, "/\n");
}

TEST_F(CliAgainstServer, OpenConnectsFromTheCommandsWithPortDefaultingToTheOption)
{
    const CliResult result = cli({"-c", "open 127.0.0.1; pwd; close; open 127.0.0.1 " + port() + "; cd /; pwd"});
    EXPECT_EQ(result.exitCode, 0) << result;
    EXPECT_EQ(result.out, "/\n/\n");
}

class CommandsOnTheServer : public CliAgainstServer {};

// pyftpdlib's MLSD gives a linked folder as a folder: rm -r lists with LIST, so the link is
// removed and what it points to is kept.
TEST_F(CommandsOnTheServer, RemovingATreeNeverEntersALinkedFolder)
{
    server.files().write("keep/precious.txt", "p");
    server.files().write("tree/f.txt", "f");
    fs::create_directory_symlink("../keep", server.root() / "tree" / "alias");
    const CliResult result = commands("rm -r tree");
    EXPECT_EQ(result.exitCode, 0) << result;
    EXPECT_FALSE(fs::exists(fs::symlink_status(server.root() / "tree"))) << result;
    EXPECT_EQ(server.files().read("keep/precious.txt"), "p");
}

// pyftpdlib offers MLSD: dir's columns come from its facts, the time in the local time zone,
// while ls keeps the server's LIST lines.
TEST_F(CommandsOnTheServer, DirShowsMlsdFactsInLocalTimeAndLsTheListLines)
{
    const fs::path file = server.files().write("a.txt", "hello\n");
    fs::create_directory(server.root() / "docs");
    const timespec may31{1717156800, 0};  // 2024-05-31 12:00:00 UTC
    const timespec times[2] = {may31, may31};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    for (const auto& [zone, shown] : {std::pair{"UTC", "2024-05-31 12:00"}, std::pair{"UTC-3", "2024-05-31 15:00"}}) {
        CliRun run = runFor({"-v", "-c", "dir; ls", "127.0.0.1"});
        run.environment["TZ"] = zone;
        const CliResult result = runCli(run);
        EXPECT_EQ(result.exitCode, 0) << result;
        EXPECT_THAT(result.out, HasSubstr(std::string("-rw-r--r--\t6\t") + shown + "\ta.txt\n")) << zone << "\n" << result;
        EXPECT_THAT(result.out, ContainsRegex("\ndrwxr-xr-x +[0-9]+ [^\n]* docs\n")) << "ls: LIST's lines\n" << result;
        EXPECT_THAT(result.out, ContainsRegex("^drwxr-xr-x\t[0-9]+\t[^\t]+\tdocs\n")) << result;
        EXPECT_THAT(result.err, AllOf(HasSubstr("\nMLSD"), HasSubstr("\nLIST")));
    }
}

TEST_F(CommandsOnTheServer, ChmodSetsTheModeOfEachName)
{
    server.files().write("a.txt", "a");
    server.files().write("b.txt", "b");
    const CliResult result = commands("chmod 600 a.txt b.txt");
    EXPECT_EQ(result.exitCode, 0) << result;
    for (const char* name : {"a.txt", "b.txt"})
        EXPECT_EQ(fs::status(server.root() / name).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
            << name;
}

TEST_F(CommandsOnTheServer, PassiveAndActiveSwitchTheDataConnectionsAtOnce)
{
    server.files().write("a.txt", "a");
    const CliResult result = cli({"-v", "-c", "active; ls; passive; ls; active; get a.txt", "127.0.0.1"});
    EXPECT_EQ(result.exitCode, 0) << result;
    const std::size_t port = result.err.find("\nPORT ");
    const std::size_t epsv = result.err.find("\nEPSV");
    ASSERT_NE(port, std::string::npos) << result;
    ASSERT_NE(epsv, std::string::npos) << result;
    EXPECT_LT(port, epsv);
    EXPECT_NE(result.err.find("\nPORT ", epsv), std::string::npos) << "active again for the get";
    EXPECT_EQ(local.read("a.txt"), "a");
}

// Options reach the server with LIST; one it refuses is dropped and the folder listed without.
TEST(ListOptions, GoToTheServerAndARefusedOneIsDropped)
{
    const std::string line = "-rw-r--r--   1 ftp  ftp       17 Jan  1 10:00 .hidden";
    tolvex::test::ScriptedFtpServer server;
    scriptLogin(server)
        .expectAny()
        .send("200 port\r\n")
        .expect("LIST -la")
        .send("150 here\r\n")
        .connectData()
        .sendData(line + "\r\n")
        .closeData()
        .send("226 done\r\n")
        .expectAny()
        .send("200 port\r\n")
        .expect("LIST -t -a")
        .send("501 no such option\r\n")
        .expectAny()
        .send("200 port\r\n")
        .expect("LIST")
        .send("150 here\r\n")
        .connectData()
        .sendData(line + "\r\n")
        .closeData()
        .send("226 done\r\n")
        .expect("QUIT")
        .send("221 bye\r\n");
    server.start();
    tolvex::test::TempDir local("tolvex-cli-local");
    CliRun run = runAgainst(server, {"-c", "ls -la; ls -t -a", "127.0.0.1"});
    run.directory = local.path();
    const CliResult result = runCli(run);
    tolvex::test::expectScriptPlayed(server);
    EXPECT_EQ(result.exitCode, 0) << result;
    EXPECT_EQ(result.out, line + "\n" + line + "\n");
    EXPECT_EQ(result.err, "tolvex-cli: ls: the server does not take -t -a (501 no such option); listed without them\n");
}

TEST(CliUsage, HelpAndVersionGoToStandardOutput)
{
    const CliResult help = runArgs({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_THAT(help.out, HasSubstr("Usage: tolvex-cli [OPTIONS] [HOST [COMMAND [ARG...]]]"));
    for (const char* text : {"--port", "--user", "--password-file", "--proxy", "--timeout", "--active", "--commands", "--verbose",
                             "--quiet", "--version", "open [USER@]HOST[:PORT]", "user NAME", "close", "quit", "ls [-OPTIONS] [PATH...]",
                             "dir [-OPTIONS] [PATH...]", "pwd", "cd DIR", "lcd DIR", "lpwd", "lls [ARGS]", "mkdir [-p] DIR", "rmdir DIR",
                             "rm [-r] NAME", "chmod MODE NAME", "size NAME", "modtime NAME", "site TEXT", "passive", "active", "mv OLD NEW", "ascii", "binary", "quote TEXT", "get REMOTE [LOCAL]", "cat REMOTE",
                             "put LOCAL [REMOTE]", "mget [-j N] PATTERN", "mput [-j N] PATTERN", "reget REMOTE [LOCAL]",
                             "reput LOCAL [REMOTE]", "getdir [-j N] PATH", "putdir [-j N] PATH", "--parallel", "!COMMAND", "help [COMMAND]",
                             "Exit status", "quit and Ctrl-D", "TOLVEX_PASSWORD", ".netrc", "history", "tls = off", "made again"})
        EXPECT_THAT(help.out, HasSubstr(text));
    const CliResult version = runArgs({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_THAT(version.out, MatchesRegex("tolvex-cli [0-9]+\\.[0-9]+\\.[0-9]+\n"));
}

TEST(CliUsage, HelpFitsAScreenAndHelpCommandGivesTheDetails)
{
    const CliResult list = runArgs({"-c", "help"});
    EXPECT_EQ(list.exitCode, 0) << list;
    std::size_t lines = 0;
    for (std::size_t at = 0, end; at < list.err.size(); at = end + 1, ++lines) {
        end = list.err.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        EXPECT_LE(end - at, 79u) << list.err.substr(at, end - at);
    }
    EXPECT_LE(lines, 22u) << list.err;
    const CliResult help = runArgs({"--help"});
    EXPECT_THAT(help.out, HasSubstr(list.err)) << "--help and help agree";
    const CliResult open = runArgs({"-c", "help open; help rm"});
    EXPECT_THAT(open.err, AllOf(HasSubstr("open ftp://[USER@]HOST[:PORT][/PATH]"), HasSubstr("connect and log in"),
                                HasSubstr("-r: a folder with all below it")));
}

TEST(CliUsage, AWrongCommandLineIsStatusTwoWithAHint)
{
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--bogus"}, {"-P"}, {"-P", "x", "h"}, {"-c", "ls", "h", "pwd"}, {"-c", "nosuch"}}) {
        const CliResult result = runArgs(args);
        EXPECT_EQ(result.exitCode, 2) << result;
        EXPECT_THAT(result.err, AllOf(oneLineWith("tolvex-cli"), HasSubstr("try 'tolvex-cli --help'"))) << result;
        EXPECT_EQ(result.out, "");
    }
}

}  // namespace
}  // namespace tolvex::cli::test
