#!/usr/bin/env bash
# The real tolvex binary under Xvfb opens a window titled "TOLVEX", or, started with ARG..., one
# whose title starts with TITLE.
# Usage: real_window.sh path/to/tolvex [TITLE [ARG...]]. Exit 77 (skipped) only when Xvfb itself
# cannot run.
set -u
app=$(realpath "$1")
title=${2:-TOLVEX}
shift $(($# < 2 ? $# : 2))

source "$(dirname "$0")/xvfb_check.bash" xwininfo

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_RUNTIME_DIR=$home/run
mkdir -m 700 "$home/run"
unset QT_QPA_PLATFORM
cd "$home" || exit 1

xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  app=$1 title=$2
  shift 2
  "$app" "$@" >"$HOME/tolvex.log" 2>&1 &
  pid=$!
  found=1
  for _ in $(seq 100); do
    if xwininfo -root -tree | grep -qF "\"$title"; then found=0; break; fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  if [ "$found" -ne 0 ]; then
    echo "no window titled $title appeared; the windows were:"
    xwininfo -root -tree 2>&1 | head -40
    echo "tolvex said:"
    cat "$HOME/tolvex.log"
  fi
  exit "$found"
' real_window "$app" "$title" "$@"
