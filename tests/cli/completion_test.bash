#!/usr/bin/env bash
# The bash completion offers the tool's commands, each command's options, and files where the
# command wants them; the manual page describes every option that a help text lists.
#   completion_test.bash TOOL COMPLETION MANPAGE
set -uo pipefail
tool=$1 completion=$2 manpage=$3
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

work=$(mktemp -d "${TMPDIR:-/tmp}/quillon-completion.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/files"
ln -s "$tool" "$work/bin/quillon"
touch "$work/files/doc.xml" "$work/files/dog.txt"
export PATH="$work/bin:$PATH"
cd "$work/files"
# shellcheck source=/dev/null
source "$completion"

# complete WORDS... : the completions offered for the last word, sorted, on one line.
complete_words() {
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMPREPLY=()
  _quillon
  printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//'
}

expect() {
  local want=$1
  shift
  local got
  got=$(complete_words "$@")
  [[ $got == "$want" ]] || fail "'$*': offered '$got', expected '$want'"
}

expect "--help --version check edit format select" quillon ""
expect "format" quillon fo
expect "--help --jobs --lenient -h -j" quillon check -
expect "--in-place --indent" quillon format --in
expect "" quillon format --indent ""
expect "-o" quillon format -o
expect "--output" quillon format --o
expect "doc.xml dog.txt" quillon format -o do
expect "doc.xml dog.txt" quillon check do
expect "doc.xml" quillon select /a doc

# Every option of every command's help is in the manual page.
commands=$("$tool" --help | sed -n '/^Commands:/,/^$/{s/^  \([a-z][a-z-]*\) .*/\1/p}')
[[ -n $commands ]] || fail "no commands found in 'quillon --help'"
for command in $commands; do
  options=$(_quillon_options "$("$tool" "$command" --help)")
  [[ -n $options ]] || fail "no options found in 'quillon $command --help'"
  for option in $options; do
    grep -qF -- "${option//-/\\-}" "$manpage" || fail "$manpage does not describe $command $option"
  done
  grep -qF -- ".B $command" "$manpage" || fail "$manpage does not describe the command $command"
done

exit $((failures > 0))
