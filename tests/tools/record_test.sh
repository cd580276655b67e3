#!/usr/bin/env bash
# record on the virtual camera: files libavformat reads back, one stream of the camera's codec,
# whose first picture is the camera's pattern.
set -euo pipefail
vcam=$1 ostrel=$2 check=$3 camera=$4
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
run() { "$vcam" --camera "$camera" -- "$ostrel" "$@"; }

# The tool's summary says how many pictures it showed and how many frames it recorded. The recording is
# asked for before the stream starts and each payload is recorded before its picture is shown, so the
# file holds every picture shown, exactly the frames the summary says it recorded; H.264 and H.265
# recordings may start a key frame (30 frames) after the first picture (START_SLACK).
holds() {  # holds FILE NAME OUTPUT START_SLACK
  local recorded shown
  recorded=$(sed -nE "s|^recorded ([0-9]+) frames \([0-9.]+ s\).* to $work/$1.*|\1|p" "$3")
  [ -n "$recorded" ] || { echo "FAIL: no recorded frames reported for $1"; exit 1; }
  shown=$(sed -nE 's/^([0-9]+) frames in [0-9.]+ s.*/\1/p' "$3")
  [ -n "$shown" ] && [ "$shown" -gt 0 ] || { echo "FAIL: no summary of the frames shown"; exit 1; }
  local least=$((shown - $4))
  [ $least -ge 1 ] || least=1
  [ "$recorded" -ge $least ] || { echo "FAIL: $recorded frames recorded of $shown shown"; exit 1; }
  "$check" video "$work/$1" "$2" "$recorded" | tee "$work/check.txt"
  grep -q ": $recorded packets$" "$work/check.txt" || { echo "FAIL: $1 does not hold the $recorded frames reported"; exit 1; }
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

# A recording that cannot be written is refused before the camera streams: exit 1 at once, the reason
# in words, and no stream (a run that streamed would go on for its 60 seconds).
for item in "missing/x.mkv:no such directory" "dir.mkv:not writable"; do
    mkdir -p "$work/dir.mkv"
    file=${item%%:*} words=${item#*:}
    start=$(date +%s)
    set +e
    out=$(run record -o "$work/$file" --seconds 60 --res 640x480 --codec mjpg 2>&1); status=$?
    set -e
    echo "$out"
    [ $status = 1 ] && grep -q "cannot write $work/$file: $words" <<<"$out" && ! grep -q "^frames\|recording to" <<<"$out" &&
        [ $(($(date +%s) - start)) -lt 30 ] || { echo "FAIL: record to $file"; exit 1; }
done
# Containers that cannot hold the stream, or cannot go into a pipe, are refused up front too.
mkfifo "$work/fifo"
for args in "-o $work/h.avi --codec h265" "-o - --format mp4 --codec h264" "-o $work/fifo --format mov --codec h264"; do
    set +e
    # shellcheck disable=SC2086
    out=$(run record $args --seconds 60 --res 640x480 2>&1 | cat); status=${PIPESTATUS[0]}
    set -e
    echo "$out"
    grep -q "cannot record .* into " <<<"$out" && ! grep -q "^frames" <<<"$out" || { echo "FAIL: record $args"; exit 1; }
done

# Into a pipe: standard output with a container written front to back, read back by libavformat.
for item in mkv:mjpg:mjpeg ts:h264:h264; do
    IFS=: read -r ext codec name <<<"$item"
    run record -o - --format "$ext" --seconds 2 --res 640x480 --codec "$codec" 2>"$work/pipe.txt" | cat >"$work/pipe.$ext"
    cat "$work/pipe.txt"
    "$check" video "$work/pipe.$ext" "$name" 1 || { echo "FAIL: $ext through a pipe"; exit 1; }
done

# Three seconds of MJPEG from the stream's first frame: every picture shown is in the file.
run record -o "$work/three.mkv" --seconds 3 --res 640x480 --codec mjpg | tee "$work/three.txt"
holds three.mkv mjpeg "$work/three.txt" 0

# Uncompressed streams are not recorded: refused before anything starts, and no file.
set +e
out=$(run record -o "$work/e.mkv" --seconds 1 --codec nv12 2>&1); status=$?
set -e
echo "$out"
[ $status = 1 ] && grep -q "only MJPG, H264 and H265 streams are recorded" <<<"$out" || { echo "FAIL: nv12 record"; exit 1; }
[ ! -e "$work/e.mkv" ] || { echo "FAIL: nv12 left a file"; exit 1; }
echo "record checks passed"
