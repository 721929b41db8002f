#!/usr/bin/env bash
# The shell sessions of a document (its ```console blocks) run as shown: each "$ command" is
# run with the built tool first on the PATH, in a scratch copy of examples/, and what it
# prints (standard output and standard error together) must be the lines shown below it.
#   sessions_test.bash DOCUMENT TOOL_DIR SOURCE_DIR
set -uo pipefail
document=$1 tool_dir=$2 source_dir=$3

work=$(mktemp -d "${TMPDIR:-/tmp}/quillon-sessions.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp -R "$source_dir/examples" "$work/examples"
export PATH="$tool_dir:$PATH"

failures=0
command=""
expected=""
lines=0
run() {
  [[ -n $command ]] || return 0
  local got
  got=$(cd "$work" && bash -c "$command" 2>&1)
  if [[ $got != "$expected" ]]; then
    printf 'FAIL: $ %s\n---- expected:\n%s\n---- got:\n%s\n' "$command" "$expected" "$got" >&2
    failures=$((failures + 1))
  fi
  command=""
  expected=""
  lines=0
}

in_session=false
while IFS= read -r line || [[ -n $line ]]; do
  if ! $in_session; then
    [[ $line == '```console' ]] && in_session=true
    continue
  fi
  if [[ $line == '```' ]]; then
    run
    in_session=false
  elif [[ $line == '$ '* ]]; then
    run
    command=${line#\$ }
  else
    ((lines++ > 0)) && expected+=$'\n'
    expected+=$line
  fi
done <"$document"

exit $((failures > 0))
