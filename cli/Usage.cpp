#include "cli/Usage.h"

#include "cli/Commands.h"

namespace tolvex::cli {

namespace {

constexpr const char* kSynopsis = R"(Usage: tolvex-cli [OPTIONS] [HOST [COMMAND [ARG...]]]

Connects to the FTP server HOST, logs in and runs the commands in order; the
first that fails ends the run. HOST is HOST, [USER@]HOST[:PORT] or
ftp://[USER@]HOST[:PORT][/PATH] (a PATH is changed into); ftps:// is the same
over implicit TLS (port 990), ftpes:// with TLS required (--tls require). Without --commands
and without a COMMAND they are read from standard input, one a line; on a
terminal a prompt with line editing, history and Tab completion asks for each,
a failed command is reported without ending the session, Ctrl-C clears the
line or stops the transfer that runs, and Ctrl-D leaves.

Options:
  -P, --port N             server port (default 21)
  -u, --user NAME          user name; without it the login of ~/.netrc, else
                           "anonymous" with an e-mail-shaped password
      --password-file FILE the password is the first line of FILE; else the
                           one in ~/.netrc; else $TOLVEX_PASSWORD; else asked
                           on the terminal without echo
      --proxy HOST[:PORT]  log in through an FTP proxy (USER user@host; proxy port default 21)
  -t, --timeout MS         how long any wait may last: the look-up, the connect, a
                           reply, the data connection, a silence in a transfer
                           (default 60000; 0: for ever); past it "timed out"
      --active             the server opens the data connections (PORT); without
                           it the client does (passive: EPSV, else PASV), as behind NAT
      --passive            the client does, whatever the settings file says
  -j, --parallel N         getdir, putdir, mget, mput and mirror move N files at once
                           over N connections (1 to 16; default 1: one after another)
      --tls off|auto|require|implicit
                           encryption: auto (default) asks the server for TLS
                           and warns on stderr where it refuses; require never
                           logs in without it; implicit speaks TLS at once
                           (port 990); off never asks
      --trust-fingerprint SHA256:...
                           trust this certificate for the run although it cannot
                           be verified (a refusal prints the fingerprint)
      --charset auto|utf-8|cp1251|koi8-r|cp866|cp1250
                           the server's names: auto (default) as they come (at a
                           terminal shown as CP1251 where they are no UTF-8); a set
                           shows listings in UTF-8 and sends typed names in it
  -c, --commands TEXT      commands separated by ";" or new lines
  -v, --verbose            the conversation (commands and replies, never the password) on stderr
  -q, --quiet              no progress line and no summaries
  -h, --help               this text
      --version            the version

)";

constexpr const char* kClosing = R"(
Transfers are binary unless "ascii". On a terminal, unless --quiet, stderr
shows a progress line (bytes, percent, rate, time left; the size comes from
the server's reply, SIZE or the listing) cut to the terminal's width, and a
summary after each transfer; getdir and putdir show the files and bytes done
so far and one summary. Nothing but what ls, dir, pwd, lpwd, lls, cat and
"get REMOTE -" print goes to stdout; errors go to stderr in one line. The
folder copies and mget never follow "." or "..", skip symbolic links, and
refuse a server name that is not a safe local name before writing anything;
a download never writes through a local symbolic link, and the folder copies
pass over a linked local folder.
The password is never taken from the command line nor kept in the history
($XDG_STATE_HOME/tolvex/history, else ~/.local/state/tolvex/history, mode
0600). ~/.netrc (machine, login, password, default) is ignored with a warning
unless only its owner may read it (chmod 600). Shell commands (!) never see
TOLVEX_PASSWORD.

Settings of your own, read at start, are in $XDG_CONFIG_HOME/tolvex/cli.conf
(else ~/.config/tolvex/cli.conf), one "KEY = VALUE" a line, "#" comments:
"mode = active" (or passive), "timeout = MS", "parallel = N", "charset = NAME",
"alias NAME = COMMAND ...";
the command line wins; a bad line is named with its number. Bookmarks are
kept beside it (.../tolvex/bookmarks, mode 0600, never a password).

Exit status: 0 every command succeeded; 1 a command failed; 2 a usage error
(also an unreadable password file, a bad line in cli.conf, or no password and
no terminal to ask on); 3 no connection, the login was refused, or Ctrl-C
stopped the open. At the prompt, quit and Ctrl-D alike leave with the status
of the last command before them (0 if none ran).
)";

}  // namespace

std::string usageText() { return std::string(kSynopsis) + commandsHelp() + kClosing; }

std::string versionText() { return "tolvex-cli " TOLVEX_VERSION "\n"; }

}  // namespace tolvex::cli
