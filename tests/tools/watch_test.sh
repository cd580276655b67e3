#!/usr/bin/env bash
# watch on the virtual cameras: a camera unplugged and plugged back is named as removed and added, with the new list,
# and SIGINT ends the command with exit status 0.
set -euo pipefail
vcam=$1 ostrel=$2 camera=$3
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
"$vcam" --camera "$camera" --camera g2-af --control "$work/ctl" -- "$ostrel" watch >"$work/out.txt" 2>&1 &
pid=$!
# The limits are for output that never comes: under emulation on a loaded machine it takes seconds.
wait_for() {  # wait_for PATTERN: up to a minute for a line of the output
  for _ in $(seq 600); do grep -Eqs "$1" "$work/out.txt" && return 0; sleep 0.1; done
  echo "FAIL: no '$1' in:"; cat "$work/out.txt"; exit 1
}
# The camera list printed after the latest change.
latest_list() { awk '/\] (added|removed) / {list=""; next} /^[0-9]+  / {list=list $0 "\n"} END {printf "%s", list}' "$work/out.txt"; }
wait_for "Ostrel G2 AF"
echo "unplug 2" >"$work/ctl"
wait_for "\\] removed Ostrel G2 AF \\(vid_a547&pid_0011\\)$"
# The list follows the line that names the change; wait for it rather than for a time.
for _ in $(seq 600); do [ "$(latest_list | grep -c .)" = 1 ] && break; sleep 0.1; done
[ "$(latest_list | grep -c .)" = 1 ] || { echo "FAIL: after the unplug the list is not one camera:"; cat "$work/out.txt"; exit 1; }
echo "replug 2" >"$work/ctl"
for _ in $(seq 600); do latest_list | grep "Ostrel G2 AF" >/dev/null && break; sleep 0.1; done
latest_list | grep "Ostrel G2 AF" >/dev/null || { echo "FAIL: the replugged camera is not listed:"; cat "$work/out.txt"; exit 1; }
grep -Eq "\] added Ostrel G2 AF \(vid_a547&pid_0011\)$" "$work/out.txt" || { echo "FAIL: the replug is not told as added"; exit 1; }
kill -INT "$pid"
status=0
wait "$pid" || status=$?
pid=
cat "$work/out.txt"
[ $status = 0 ] || { echo "FAIL: watch exit $status after SIGINT"; exit 1; }
grep -q "^stopped$" "$work/out.txt" || { echo "FAIL: no clean end"; exit 1; }
echo "watch checks passed"
