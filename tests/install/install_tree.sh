#!/usr/bin/env bash
# `cmake --install` into a temporary DESTDIR under /opt/tolvex puts exactly the expected files
# there, nothing outside the prefix, every PNG at its size, and the programs run from there.
# Usage: install_tree.sh BUILD_DIR EXPECTED_LIST
set -u
build=$1 expected=$2
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
prefix=/opt/tolvex

DESTDIR=$dest cmake --install "$build" --prefix "$prefix" >"$dest.log" 2>&1 || { cat "$dest.log"; rm -f "$dest.log"; exit 1; }
rm -f "$dest.log"

status=0
outside=$(cd "$dest" && find . -mindepth 1 \( -type f -o -type l \) ! -path "./${prefix#/}/*")
if [ -n "$outside" ]; then
  echo "installed outside $prefix:"; echo "$outside"; status=1
fi
if ! diff -u "$expected" <(cd "$dest/$prefix" && find . \( -type f -o -type l \) | sed 's|^\./|usr/|' | sort); then
  echo "the installed files differ from $expected (- expected, + installed)"; status=1
fi

for png in "$dest/$prefix"/share/icons/hicolor/*x*/apps/*.png; do
  size=$(basename "$(dirname "$(dirname "$png")")")
  actual=$(file -b "$png" | grep -o '[0-9]* x [0-9]*' | tr -d ' ')
  [ "$actual" = "$size" ] || { echo "$png is $actual, not $size"; status=1; }
done

"$dest/$prefix/bin/tolvex-cli" --version | grep -q '^tolvex-cli ' || { echo "the installed tolvex-cli does not run"; status=1; }
"$dest/$prefix/bin/tolvex" --version | grep -q '^tolvex ' || { echo "the installed tolvex does not run"; status=1; }
exit $status
