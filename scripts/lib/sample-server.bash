# The sample FTP server of `make demo` and `make run`, for scripts that source this file.
# sample_server_start WORK makes the sample folder WORK/server and serves it with pyftpdlib on
# 127.0.0.1 at a free port, user demo, password demo, logging every command and reply to
# WORK/server.log; it sets sample_port and sample_pid. sample_server_stop ends it (safe to call when none runs).

# Only the system interpreter sees Debian's pyftpdlib.
sample_python=/usr/bin/python3
sample_pid=""
sample_port=""

sample_server_stop() {
  if [ -n "$sample_pid" ] && kill -0 "$sample_pid" 2>/dev/null; then
    kill "$sample_pid" 2>/dev/null || true
    wait "$sample_pid" 2>/dev/null || true
  fi
  sample_pid=""
}

sample_free_port() {
  "$sample_python" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

sample_greets() {
  "$sample_python" - "$1" <<'PY'
import socket, sys
try:
    with socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=1) as s:
        sys.exit(0 if s.recv(3) == b"220" else 1)
except OSError:
    sys.exit(1)
PY
}

sample_server_start() {
  local work=$1 root="$1/server"
  mkdir -p "$root/docs/guides/deep" "$root/photos/2024" "$root/Project Plan" "$root/Документы"
  printf 'Welcome to the TOLVEX demo server.\nEverything here is made fresh for this run.\n' >"$root/readme.txt"
  printf 'Notes with a space in the name.\n' >"$root/my notes.txt"
  printf 'Отчёт за квартал.\n' >"$root/отчёт.txt"
  printf 'Список дел.\n' >"$root/Документы/список дел.txt"
  printf 'Step one.\n' >"$root/Project Plan/step 1.txt"
  printf 'Install, build, run.\n' >"$root/docs/guides/install.txt"
  printf 'Deep down.\n' >"$root/docs/guides/deep/bottom.txt"
  head -c 4096 /dev/urandom >"$root/small.bin"
  head -c 1048576 /dev/urandom >"$root/medium.bin"
  head -c 33554432 /dev/urandom >"$root/large.bin"
  head -c 200000 /dev/urandom >"$root/photos/2024/beach.jpg"
  head -c 150000 /dev/urandom >"$root/photos/sunset.jpg"

  # The free port may be taken before the server binds it: try a few.
  local attempt
  for attempt in 1 2 3 4 5; do
    sample_port=$(sample_free_port)
    env -u PYTHONHOME -u PYTHONPATH "$sample_python" -m pyftpdlib -D -i 127.0.0.1 -p "$sample_port" -w -d "$root" \
      -u demo -P demo >"$work/server.log" 2>&1 &
    sample_pid=$!
    for _ in $(seq 100); do
      sample_greets "$sample_port" && return 0
      kill -0 "$sample_pid" 2>/dev/null || break
      sleep 0.1
    done
    sample_server_stop
  done
  echo "pyftpdlib did not start:" >&2
  cat "$work/server.log" >&2
  return 1
}
