#!/usr/bin/env bash
# The tool's command line without a camera: help for the tool and every command, and exit status 2
# with a message for each kind of mistake.
set -uo pipefail
ostrel=$1
fail=0
expect() {  # expect STATUS PATTERN ARGS...
  local want=$1 pattern=$2; shift 2
  local out status
  out=$("$ostrel" "$@" 2>&1); status=$?
  if [ "$status" != "$want" ] || ! grep -Eq -- "$pattern" <<<"$out"; then
    echo "FAIL: ostrel $* -> exit $status, expected $want and '$pattern':"; echo "$out"; fail=1
  fi
}
expect 0 "^usage: ostrel COMMAND" --help
expect 0 "^usage: ostrel COMMAND" help
for command in list info controls get set range snap stream record watch view; do
  expect 0 "^usage: ostrel $command" "$command" --help
  expect 0 "^usage: ostrel $command" help "$command"
done
expect 0 "^ostrel [0-9]+\.[0-9]+\.[0-9]+$" --version
expect 2 "no command given" 
expect 2 "^ostrel: unknown command 'shoot'" shoot
expect 2 "^ostrel list: unknown option --fast" list --fast
expect 2 "^ostrel snap: snap needs -o FILE" snap
expect 2 "snap writes .png or .bmp files, not 'x.jpg'" snap -o x.jpg
expect 2 "^ostrel stream: --seconds needs a positive number of seconds" stream --seconds -1
expect 2 "Run \`ostrel stream --help\` for usage" stream --frames
expect 2 "^ostrel snap: option --json does not apply to snap" snap --json -o x.png
expect 2 "^ostrel info: option --all does not apply to info" info --all
[ $fail = 0 ] && echo "usage checks passed"
exit $fail
