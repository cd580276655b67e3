#!/usr/bin/env bash
# stream on the virtual camera: the status line is rewritten in place on a terminal, and an
# interrupted stream still ends with its summary and exit status 0.
set -euo pipefail
vcam=$1 ostrel=$2 camera=$3
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT

if command -v script >/dev/null; then
  # script(1) gives the tool a terminal as its standard output. 45 frames take a second and a half at the
  # camera's rate, so status lines come (four a second) however long the start took.
  script -qec "$(printf '%q ' "$vcam" --camera "$camera" -- "$ostrel" stream --frames 45 --res 2)" /dev/null \
    >"$work/tty.txt" </dev/null
  grep -q $'\r''frames [0-9]*  [0-9.]* frames/s  skipped [0-9]*  lost [0-9]*'$'\e''\[K' "$work/tty.txt" \
    || { echo "FAIL: no status line rewritten in place:"; cat -v "$work/tty.txt"; exit 1; }
  grep -Eq "^[0-9]+ frames in " <(tr '\r' '\n' <"$work/tty.txt") || { echo "FAIL: no summary on the terminal"; exit 1; }
else
  echo "script(1) is missing: the terminal status line is not checked"
fi

"$vcam" --camera "$camera" -- "$ostrel" stream --res 2 >"$work/out.txt" 2>&1 &
pid=$!
# Up to a minute for the first status line with frames: the first frame is slow under emulation.
for _ in $(seq 600); do grep -qs "^frames [1-9]" "$work/out.txt" && break; sleep 0.1; done
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=
cat "$work/out.txt"
[ $status = 0 ] || { echo "FAIL: stream exit $status after SIGTERM"; exit 1; }
grep -Eq "^[1-9][0-9]* frames in [0-9.]+ s" "$work/out.txt" || { echo "FAIL: no summary after SIGTERM"; exit 1; }
echo "stream checks passed"
