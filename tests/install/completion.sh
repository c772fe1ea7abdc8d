#!/usr/bin/env bash
# The bash completion of tolvex-cli offers the options, the commands the program's own help
# lists, and local files after a command.
# Usage: completion.sh COMPLETION_SCRIPT TOLVEX_CLI
set -u
script=$1 cli=$2
helpers=/usr/share/bash-completion/bash_completion
[ -r "$helpers" ] || { echo "skipped: bash-completion is missing"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" && touch 'Отчёт 2024.txt' notes.txt

# shellcheck disable=SC1090
source "$helpers"
# shellcheck disable=SC1090
source "$script"

complete_line() {  # the words; the last one is being completed
  COMP_WORDS=("$@") COMP_CWORD=$(($# - 1)) COMP_LINE="$*" COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _tolvex_cli
  printf '%s\n' "${COMPREPLY[@]}" | sort
}

status=0
expect() {  # what, expected lines, actual lines
  [ "$2" = "$3" ] || { printf '%s: expected\n%s\nbut got\n%s\n' "$1" "$2" "$3"; status=1; }
}
expect "options" "$(printf '%s\n' --parallel --passive --password-file --port --proxy)" "$(complete_line "$cli" --p)"
expect "short options" "$(printf '%s\n' -q)" "$(complete_line "$cli" -q)"
expect "commands" "$(printf '%s\n' get getdir)" "$(complete_line "$cli" -u ann host ge)"
expect "commands after an option's value" "$(printf '%s\n' passive put putdir pwd)" "$(complete_line "$cli" -P 2121 host p)"
expect "character sets" "$(printf '%s\n' cp1250 cp1251 cp866)" "$(complete_line "$cli" --charset cp)"
expect "commands after the character set" "$(printf '%s\n' get getdir)" "$(complete_line "$cli" --charset koi8-r host ge)"
expect "local files" "$(printf '%s\n' 'notes.txt')" "$(complete_line "$cli" host put no)"
expect "a command after help" "$(printf '%s\n' mget mirror mkdir modtime mput mv)" "$(complete_line "$cli" host help m)"
expect "what bookmark does" "$(printf '%s\n' del)" "$(complete_line "$cli" host bookmark d)"
expect "a file after bookmark's word" "$(printf '%s\n' 'notes.txt')" "$(complete_line "$cli" host bookmark add no)"
all=$(complete_line "$cli" host '')
# Both columns of the help, the first form and the last of each.
for command in open getdir putdir quote help '!' bookmark chmod size modtime site passive active; do
  grep -qxF -- "$command" <<<"$all" || { echo "command $command not offered"; status=1; }
done
exit $status
