#!/usr/bin/env bash
# The manual page of tolvex-cli describes every command, option, file, environment variable and
# exit status the program's help names, so a new one cannot ship undocumented there.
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
for option in $(_tolvex_cli_options "$cli"); do
  grep -qF -- "$option" <<<"$rendered" || { echo "the manual page does not describe the option '$option'"; status=1; }
done

help=$("$cli" --help)
section() {  # the lines under the heading $1
  awk -v heading="$1" '/^[A-Z]/ { inside = $0 == heading; next } inside' <<<"$rendered"
}
files=$(section FILES) environment=$(section ENVIRONMENT) exits=$(section 'EXIT STATUS')
for path in $(grep -oE '(~|\.\.\.|\$XDG_[A-Z_]+)/[^ ,;)]+' <<<"$help" | sort -u); do
  name=${path##*/}
  grep -qE "^ {7}[^ ]*/${name//./\\.}\$" <<<"$files" || { echo "the manual page does not describe the file '$path'"; status=1; }
done
for variable in $(grep -oE '\$[A-Z_]+' <<<"$help" | tr -d '$' | sort -u); do
  grep -qE "^ {7}$variable( |\$)" <<<"$environment" ||
    { echo "the manual page does not describe the variable '$variable'"; status=1; }
done
for code in $(sed -n '/^Exit status:/,/^$/p' <<<"$help" | grep -oE '(:|;) [0-9]+ ' | tr -dc '0-9\n'); do
  grep -qE "^ {7}$code( |\$)" <<<"$exits" || { echo "the manual page does not describe the exit status $code"; status=1; }
done
exit $status
