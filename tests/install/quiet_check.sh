#!/usr/bin/env bash
# Runs a checker and fails when it fails or says anything on stderr (man --warnings reports its
# warnings there and still succeeds).
# Usage: quiet_check.sh COMMAND [ARG...]
set -u
err=$(mktemp)
trap 'rm -f "$err"' EXIT
"$@" >/dev/null 2>"$err"
status=$?
if [ $status -ne 0 ] || [ -s "$err" ]; then
  echo "$* (status $status):"; cat "$err"
  exit 1
fi
