#!/usr/bin/env bash
# record on the virtual camera: files libavformat reads back, one stream of the camera's codec,
# whose first picture is the camera's pattern.
set -euo pipefail
vcam=$1 ostrel=$2 check=$3 camera=$4
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
run() { "$vcam" --camera "$camera" -- "$ostrel" "$@"; }

run record -o "$work/a.mkv" --seconds 2 --res 640x480 --codec mjpg | tee "$work/out.txt"
grep -Eq "^[0-9]+ frames in [0-9.]+ s" "$work/out.txt"
grep -q "recorded [0-9]* bytes to $work/a.mkv" "$work/out.txt"
"$check" video "$work/a.mkv" mjpeg 20
run record -o "$work/b.mp4" --seconds 2 --res 640x480 --codec h264
"$check" video "$work/b.mp4" h264 20
# The recording waits for the next key frame, a second apart on the virtual camera.
run record -o "$work/c.mov" --seconds 2.5 --res 640x480 --codec h265
"$check" video "$work/c.mov" hevc 10
run record -o "$work/d.avi" --seconds 1 --res 640x480 --codec mjpg
"$check" video "$work/d.avi" mjpeg 10

# Without --seconds the recording runs until interrupted, and the file is still finished properly.
"$vcam" --camera "$camera" -- "$ostrel" record -o "$work/f.mkv" --res 640x480 --codec mjpg >"$work/int.txt" 2>&1 &
pid=$!
for _ in $(seq 100); do grep -qs "^frames [1-9]" "$work/int.txt" && break; sleep 0.1; done
kill -INT "$pid"
status=0
wait "$pid" || status=$?
pid=
cat "$work/int.txt"
[ $status = 0 ] || { echo "FAIL: record exit $status after SIGINT"; exit 1; }
"$check" video "$work/f.mkv" mjpeg 10

# Uncompressed streams are not recorded: refused before anything starts, and no file.
set +e
out=$(run record -o "$work/e.mkv" --seconds 1 --codec nv12 2>&1); status=$?
set -e
echo "$out"
[ $status = 1 ] && grep -q "only MJPG, H264 and H265 streams are recorded" <<<"$out" || { echo "FAIL: nv12 record"; exit 1; }
[ ! -e "$work/e.mkv" ] || { echo "FAIL: nv12 left a file"; exit 1; }
echo "record checks passed"
