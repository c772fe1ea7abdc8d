#!/usr/bin/env bash
# Runs a program on a private session bus with a Secret Service of its own (GNOME Keyring,
# unlocked, over a temporary folder), so the user's own password store is never touched.
# Usage: with_secret_service.sh program [arguments]
set -u
for tool in dbus-run-session gnome-keyring-daemon secret-tool; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is missing (scripts/bootstrap installs it)"
    exit 1
  fi
done
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache
export XDG_RUNTIME_DIR=$home/run TOLVEX_TEST_SECRET_SERVICE=1
mkdir -m 700 "$home/run"
# The keyring ends with the bus, when the program has ended.
dbus-run-session -- bash -c '
  printf test | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null 2>&1 || exit 1
  exec "$@"' bash "$@"
