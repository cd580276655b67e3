#!/usr/bin/env bash
# run_cli.sh STATUS [PATTERN...] -- COMMAND [ARGS...]
# Runs COMMAND and passes when it exits with STATUS and its output (stdout and stderr together)
# matches every extended regular expression PATTERN; a PATTERN starting with '!' must not match.
set -uo pipefail
want=$1; shift
patterns=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do patterns+=("$1"); shift; done
[ $# -gt 1 ] || { echo "usage: run_cli.sh STATUS [PATTERN...] -- COMMAND..." >&2; exit 2; }
shift
out=$("$@" 2>&1)
status=$?
ok=1
[ "$status" = "$want" ] || { echo "FAIL: exit status $status, expected $want"; ok=0; }
for p in "${patterns[@]}"; do
  if [[ $p == '!'* ]]; then
    if grep -Eq -- "${p:1}" <<<"$out"; then echo "FAIL: output matches '${p:1}'"; ok=0; fi
  else
    grep -Eq -- "$p" <<<"$out" || { echo "FAIL: output lacks '$p'"; ok=0; }
  fi
done
echo "--- $* (exit $status)"
echo "$out"
[ $ok = 1 ]
