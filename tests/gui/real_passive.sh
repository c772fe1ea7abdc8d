#!/usr/bin/env bash
# The real tolvex binary under Xvfb, opened on an ftp:// address and confirmed with Enter as a
# user would, lists a server that refuses PORT and EPRT: quick connect starts in passive mode.
# The server offers no TLS, so the window's question whether to go on unencrypted is answered.
# Usage: real_passive.sh path/to/tolvex. Exit 77 (skipped) only when Xvfb, xdotool or
# pyftpdlib is missing.
set -u
app=$(realpath "$1")

if ! /usr/bin/python3 -c 'import pyftpdlib' 2>/dev/null; then
  echo "skipped: python3-pyftpdlib is missing"
  exit 77
fi
source "$(dirname "$0")/xvfb_check.bash" xdotool

home=$(mktemp -d)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$home"
}
trap cleanup EXIT
export HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_RUNTIME_DIR=$home/run
mkdir -m 700 "$home/run"
mkdir "$home/pub" "$home/local"
echo proof >"$home/pub/passive-proof.txt"
unset QT_QPA_PLATFORM

/usr/bin/python3 - "$home" >"$home/server.out" 2>"$home/server.log" <<'PY' &
import os, sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

home = sys.argv[1]

class NoActive(FTPHandler):
    def ftp_PORT(self, line):
        self.respond("500 Active mode is refused here.")

    def ftp_EPRT(self, line):
        self.respond("500 Active mode is refused here.")

    def respond(self, resp, logfun=None):
        if resp.startswith("226"):
            open(os.path.join(home, "listed"), "w").close()
        super().respond(resp)

authorizer = DummyAuthorizer()
authorizer.add_anonymous(os.path.join(home, "pub"))
NoActive.authorizer = authorizer
server = FTPServer(("127.0.0.1", 0), NoActive)
print(server.address[1], flush=True)
server.serve_forever()
PY
server_pid=$!
port=
for _ in $(seq 100); do
  port=$(head -n 1 "$home/server.out")
  [ -n "$port" ] && break
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "the server did not start:"
  cat "$home/server.log"
  exit 1
fi

cd "$home/local" || exit 1
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  app=$1 port=$2
  "$app" "ftp://127.0.0.1:$port/" >"$HOME/tolvex.log" 2>&1 &
  pid=$!
  dialog=$(timeout 20 xdotool search --sync --onlyvisible --name "Быстрый коннект" | head -n 1)
  [ -n "$dialog" ] && xdotool key Return
  # The server offers no TLS: the window asks before it goes on unencrypted. Its focus is on
  # Отменить; the button before it goes on.
  question=$(timeout 20 xdotool search --sync --onlyvisible --name "Шифрование недоступно" | head -n 1)
  [ -n "$question" ] && xdotool key shift+Tab space
  listed=1
  for _ in $(seq 200); do
    if [ -e "$HOME/listed" ]; then listed=0; break; fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  if [ "$listed" -ne 0 ]; then
    echo "the window did not list the server (quick connect window: ${dialog:-none}, question: ${question:-none}); the server said:"
    cat "$HOME/server.log"
    echo "tolvex said:"
    cat "$HOME/tolvex.log"
  fi
  exit "$listed"
' real_passive "$app" "$port"
