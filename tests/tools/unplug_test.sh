#!/usr/bin/env bash
# A camera pulled out mid-stream: stream ends with a clear error and exit status 1 instead of a
# silent wait, and the tool closes the camera without crashing.
set -euo pipefail
vcam=$1 ostrel=$2 camera=$3
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT

"$vcam" --camera "$camera" --control "$work/ctl" -- "$ostrel" stream --res 2 >"$work/unplug.txt" 2>&1 &
pid=$!
# Up to a minute for the first status line with frames: the first frame is slow under emulation.
for _ in $(seq 600); do grep -qs "^frames [1-9]" "$work/unplug.txt" && break; sleep 0.1; done
echo "unplug 1" >"$work/ctl"
status=0
wait "$pid" || status=$?
pid=
cat "$work/unplug.txt"
[ $status = 1 ] || { echo "FAIL: stream exit $status after the unplug"; exit 1; }
grep -q "the camera stopped sending" "$work/unplug.txt" || { echo "FAIL: no message after the unplug"; exit 1; }
echo "unplug checks passed"
