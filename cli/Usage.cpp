#include "cli/Usage.h"

namespace tolvex::cli {

namespace {

constexpr const char* kSynopsis = R"(Usage: tolvex-cli [OPTIONS] [HOST [COMMAND [ARG...]]]

Connects to the FTP server HOST, logs in and runs the commands in order; the
first that fails ends the run. Without --commands and without a COMMAND they
are read from standard input, one a line; on a terminal a prompt asks for each,
a failed command is reported without ending the session, and Ctrl-C stops the
transfer that runs (a second Ctrl-C ends the program).

Options:
  -P, --port N             server port (default 21)
  -u, --user NAME          user name; without it "anonymous" with an e-mail-shaped password
      --password-file FILE the password is the first line of FILE; else $TOLVEX_PASSWORD;
                           else asked on the terminal without echo
      --proxy HOST[:PORT]  log in through an FTP proxy (USER user@host; proxy port default 21)
  -t, --timeout MS         time-out of look-up and connect (default 0: none)
  -c, --commands TEXT      commands separated by ";" or new lines
  -v, --verbose            the conversation (commands and replies, never the password) on stderr
  -q, --quiet              no progress display
  -h, --help               this text
      --version            the version

)";

constexpr const char* kCommands = R"(Commands (a word with blanks is written in double quotes, "#" starts a comment):
  open HOST [PORT]         connect and log in (PORT defaults to --port)
  close                    log out and disconnect
  quit                     leave
  ls                       the remote folder's listing lines, as the server sent them
  dir                      the parsed listing: attributes, size, date, name, tab-separated
  pwd                      print the remote folder
  cd DIR                   change the remote folder
  lcd DIR                  change the local folder
  mkdir DIR                make a remote folder
  rmdir DIR                remove a remote folder
  rm NAME                  delete a remote file
  mv OLD NEW               rename a remote file or folder
  quote TEXT...            send TEXT as a command; its reply goes to stderr
  get REMOTE [LOCAL]       download; LOCAL defaults to the last path part of REMOTE,
                           which must be a safe local name
  put LOCAL [REMOTE]       upload; REMOTE defaults to the name part of LOCAL
  reget REMOTE [LOCAL]     resume a download from the local file's size
  reput LOCAL [REMOTE]     resume an upload from the remote file's listed size
  getdir NAME              copy the remote folder NAME (in the remote folder) down into
                           the local folder, with its whole tree
  putdir NAME              copy the local folder NAME up into the remote folder
  help                     this list
)";

constexpr const char* kClosing = R"(
Transfers are binary. Progress (bytes, percent, rate, time left) goes to stderr
when it is a terminal, unless --quiet. Nothing but what ls, dir and pwd print
goes to stdout; errors go to stderr in one line. The folder copies never follow
"." or "..", skip symbolic links, and refuse a server name that is not a safe
local name before writing anything. Inside double quotes \" and \\ stand for
" and \. The password is never taken from the command line.

Exit status: 0 every command succeeded; 1 a command failed; 2 a usage error
(also an unreadable password file, or no password and no terminal to ask on);
3 no connection, or the login was refused.
)";

}  // namespace

std::string usageText() { return std::string(kSynopsis) + kCommands + kClosing; }

std::string commandsText() { return kCommands; }

std::string versionText() { return "tolvex-cli " TOLVEX_VERSION "\n"; }

}  // namespace tolvex::cli
