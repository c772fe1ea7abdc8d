#!/usr/bin/env bash
# The manual page of tolvex-cli describes every command and option the program's help lists, so a
# new command cannot ship undocumented there.
# Usage: man_commands.sh MANUAL_PAGE COMPLETION_SCRIPT TOLVEX_CLI
set -u
page=$1 completion=$2 cli=$3
# shellcheck disable=SC1090
source "$completion"  # for the command names as the completion reads them from the help
rendered=$(MANWIDTH=200 man -E UTF-8 -l "$page" 2>/dev/null)
# The paragraph tags of the commands: lines indented 7 whose next line is indented 14.
tags=$(sed -n '/^COMMANDS/,/^EXIT STATUS/p' <<<"$rendered" |
  awk -v tag="^       [^ ]" -v text="^              [^ ]" '$0 ~ text && previous ~ tag { print previous } { previous = $0 }')
status=0
for command in $(_tolvex_cli_commands "$cli"); do
  word=$(sed 's/[]!?[]/\\&/g' <<<"$command")
  grep -qE "^ {7}($word|.*[ ,(]$word)([ ,)A-Z]|$)" <<<"$tags" ||
    { echo "the manual page does not describe the command '$command'"; status=1; }
done
for option in $("$cli" --help | grep -oE '^ +(-[a-zA-Z], )?--[a-z-]+' | grep -oE -- '--[a-z-]+'); do
  grep -qF -- "$option" <<<"$rendered" || { echo "the manual page does not describe the option '$option'"; status=1; }
done
exit $status
