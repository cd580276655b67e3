#!/usr/bin/env bash
# record on the virtual camera: files libavformat reads back, one stream of the camera's codec,
# whose first picture is the camera's pattern.
set -euo pipefail
vcam=$1 ostrel=$2 check=$3 camera=$4
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
run() { "$vcam" --camera "$camera" -- "$ostrel" "$@"; }

# The tool's summary says how many pictures it showed. Each payload is recorded when it comes, before
# its picture, so the file holds about that many however fast the camera ran (slower under emulation);
# "about": payloads that arrived between the start and the recording request are shown but not
# recorded (the picture queue holds up to 8, libuvc up to 8 more: a slow sanitizer build fills them),
# and H.264 and H.265 recordings may start a key frame (30 frames) after the first picture. At least
# half of what remains catches a recording that lost its stream.
holds() {  # holds FILE NAME OUTPUT START_SLACK
  grep -q "recorded [0-9]* bytes to $work/$1" "$3" || { echo "FAIL: no size reported for $1"; exit 1; }
  local shown
  shown=$(sed -nE 's/^([0-9]+) frames in [0-9.]+ s.*/\1/p' "$3")
  [ -n "$shown" ] && [ "$shown" -gt 0 ] || { echo "FAIL: no summary of the frames shown"; exit 1; }
  local least=$(((shown - $4 - 16) / 2))
  [ $least -ge 1 ] || least=1
  "$check" video "$work/$1" "$2" $least
}
# Without --seconds the recording runs until interrupted, and the file is still finished properly.
# until_shown OUTPUT FRAMES ARGS...: record ARGS in the background, interrupted once its status line
# shows FRAMES pictures or more, however long they take to come; sets status to its exit status. Not
# --seconds: under emulation on a loaded machine the first pictures take seconds, and an H.264
# recording needs a key frame (one in 30) before it starts.
until_shown() {
  local out=$1 frames=$2
  shift 2
  "$vcam" --camera "$camera" -- "$ostrel" record "$@" >"$out" 2>&1 &
  pid=$!
  for _ in $(seq 1800); do
    awk -v n="$frames" '$1 == "frames" && $2 >= n { seen = 1 } END { exit !seen }' "$out" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -INT "$pid" 2>/dev/null || true
  status=0
  wait "$pid" || status=$?
  pid=
  cat "$out"
}
counted() {  # counted FILE CODEC NAME FRAMES START_SLACK
  until_shown "$work/out.txt" "$4" -o "$work/$1" --res 640x480 --codec "$2"
  [ $status = 0 ] || { echo "FAIL: record exit $status after SIGINT"; exit 1; }
  holds "$1" "$3" "$work/out.txt" "$5"
}
counted a.mkv mjpg mjpeg 60 0
counted b.mp4 h264 h264 60 30
counted c.mov h265 hevc 75 30
counted d.avi mjpg mjpeg 30 0
counted f.mkv mjpg mjpeg 10 0

# A recording killed outright keeps what it had written readable, up to about its last second: MP4 and
# QuickTime as movie fragments, the others as they are. At 30 frames/s, 90 frames are three seconds,
# H.264 and H.265 starting at the key frame of the second one.
for item in mp4:h264:h264 mov:mjpg:mjpeg mkv:h265:hevc avi:mjpg:mjpeg asf:h264:h264; do
    IFS=: read -r ext codec name <<<"$item"
    "$vcam" --camera "$camera" -- "$ostrel" record -o "$work/k.$ext" --res 640x480 --codec "$codec" >"$work/k.txt" 2>&1 &
    pid=$!
    for _ in $(seq 600); do grep -Eqs "^frames (9[0-9]|[1-9][0-9]{2,})" "$work/k.txt" && break; sleep 0.1; done
    kill -KILL "$pid"
    wait "$pid" 2>/dev/null || true
    pid=
    "$check" video "$work/k.$ext" "$name" 20 || { cat "$work/k.txt"; echo "FAIL: killed $ext recording"; exit 1; }
done

# A recording that cannot be written is a failure of the command, and names the reason. It fails at its
# first payload: the first pictures shown may come from payloads queued before the recording began.
until_shown "$work/missing.txt" 20 -o "$work/missing/x.mkv" --res 640x480 --codec mjpg
out=$(cat "$work/missing.txt")
[ $status = 1 ] && grep -q "recording to $work/missing/x.mkv: .*HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)" <<<"$out" ||
    { echo "FAIL: record into a missing directory"; exit 1; }

# Uncompressed streams are not recorded: refused before anything starts, and no file.
set +e
out=$(run record -o "$work/e.mkv" --seconds 1 --codec nv12 2>&1); status=$?
set -e
echo "$out"
[ $status = 1 ] && grep -q "only MJPG, H264 and H265 streams are recorded" <<<"$out" || { echo "FAIL: nv12 record"; exit 1; }
[ ! -e "$work/e.mkv" ] || { echo "FAIL: nv12 left a file"; exit 1; }
echo "record checks passed"
