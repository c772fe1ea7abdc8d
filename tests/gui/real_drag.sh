#!/usr/bin/env bash
# A real drag with the mouse under Xvfb: xdotool drags a file from the window's remote file list
# onto its local file list, and the file is downloaded.
# Usage: real_drag.sh path/to/gui_real_drag_window. Exit 77 (skipped) only when Xvfb itself cannot run.
set -u
helper=$(realpath "$1")

if ! command -v xvfb-run >/dev/null; then
  echo "skipped: xvfb-run is missing (scripts/bootstrap installs xvfb)"
  exit 77
fi
if ! xvfb-run -a true >/dev/null 2>&1; then
  echo "skipped: Xvfb cannot start here"
  exit 77
fi
if ! command -v xdotool >/dev/null; then
  echo "xdotool is missing: scripts/bootstrap installs it"
  exit 1
fi

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_RUNTIME_DIR=$home/run TMPDIR=$home
mkdir -m 700 "$home/run"
# The private display has no desktop session: nothing reaches the user's own session bus.
export DBUS_SESSION_BUS_ADDRESS=disabled:
unset QT_QPA_PLATFORM
cd "$home" || exit 1

xvfb-run -a -s "-screen 0 1024x768x24" "$helper"
