#!/usr/bin/env bash
# ostrel view on a virtual camera under Xvfb: the window appears with its title, the screen shows the
# test picture, s writes a snapshot of it and q ends the program with status 0.
#   view_test.sh VCAM OSTREL MEDIA_CHECK SCREENSHOT
set -euo pipefail
vcam=$1 ostrel=$2 check=$3 screenshot=$4
work=$(mktemp -d)
xvfb_pid= view_pid=
cleanup() {
  [ -n "$view_pid" ] && kill "$view_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# A step that fails under `set -e` says which, instead of ending the test without a word.
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND exited with $?"' ERR
# wait_for SECONDS COMMAND...: polls until COMMAND succeeds.
wait_for() {
  local end=$((SECONDS + $1)); shift
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.2
  done
}
view_running() { kill -0 "$view_pid" 2>/dev/null; }

# A screen the size of the picture: the sink's window (no window manager) covers all of it.
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
wait_for 30 test -s "$work/display" || { echo "FAIL: Xvfb did not start"; exit 1; }
export DISPLAY=":$(cat "$work/display")"
export GST_REGISTRY_FORK=no

cd "$work"
# ximagesink names its window "<title> : <program>".
title='^Ostrel G2  640x480  [1-9][0-9]*\.[0-9] frames/s  skipped [0-9]+  lost [0-9]+ : ostrel-view$'
has_title() { view_running && xdotool search --name "$title"; }
# The virtual camera's emulation (umockdev) shares the process with the X client, and now and then
# the X connection fails or stalls in it ("Could not initialise X output"); a real camera has no such
# neighbour. So the window gets three tries before the test fails.
for attempt in 1 2 3; do
  "$vcam" --camera g2 -- "$ostrel" view --res 640x480 --codec mjpg >"$work/view.txt" 2>&1 &
  view_pid=$!
  wait_for 40 has_title && break
  echo "attempt $attempt: no window titled like '$title'"; cat "$work/view.txt"; xwininfo -root -tree | grep '"' || true
  kill "$view_pid" 2>/dev/null || true
  wait "$view_pid" 2>/dev/null || true
  view_pid=
done
[ -n "$view_pid" ] || { echo "FAIL: no preview window"; exit 1; }
# The title is rewritten every second (its frame rate): the window may be between two titles here.
xdotool search --name "$title" getwindowname || true

# The pointer away from the places the pattern is checked at, still over the window for the keys.
xdotool mousemove 630 470
shot() { gst-launch-1.0 -q ximagesrc num-buffers=1 ! videoconvert ! pngenc ! filesink location="$work/screen.png" &&
         "$check" bars "$work/screen.png" 640x480; }
wait_for 60 shot || { echo "FAIL: the screen does not show the test picture"; "$check" bars "$work/screen.png" 640x480 || true; exit 1; }
mkdir -p "$(dirname "$screenshot")"
cp "$work/screen.png" "$screenshot"

xdotool key s
snapshot() { ls "$work"/ostrel-*.png && grep -q "^snapshot written to ostrel-" "$work/view.txt"; }
wait_for 30 snapshot || { echo "FAIL: no snapshot after s"; cat "$work/view.txt"; exit 1; }
"$check" bars "$(ls "$work"/ostrel-*.png | head -1)" 640x480

xdotool key q
wait_for 30 eval '! view_running' || { echo "FAIL: still running after q"; exit 1; }
status=0
wait "$view_pid" || status=$?
view_pid=
cat "$work/view.txt"
[ $status = 0 ] || { echo "FAIL: exit status $status after q"; exit 1; }
echo "view checks passed"
