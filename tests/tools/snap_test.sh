#!/usr/bin/env bash
# snap on the virtual camera: the files decode (by FFmpeg, not by the tool) to the camera's pattern
# in every pixel format, the right way up and with the colours in their places.
set -euo pipefail
vcam=$1 ostrel=$2 check=$3 camera=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
run() { "$vcam" --camera "$camera" -- "$ostrel" "$@"; }

run snap --timeout 60 -o "$work/a.png" --res 640x480 --codec mjpg
"$check" bars "$work/a.png" 640x480
for pixfmt in 0 1 2 3; do
  run snap --timeout 60 -o "$work/p$pixfmt.bmp" --res 2 --pixfmt $pixfmt
  "$check" bars "$work/p$pixfmt.bmp" 640x480
done
run snap --timeout 60 -o "$work/b.png" --res 1280x720 --codec nv12 --pixfmt 3
"$check" bars "$work/b.png" 1280x720
# Decoders that need several payloads before the first picture.
for codec in h264 h265; do
  run snap --timeout 60 -o "$work/$codec.png" --res 640x480 --codec $codec
  "$check" bars "$work/$codec.png" 640x480
done

# A format the library does not deliver: a clear error after the timeout, and no file.
set +e
out=$(run snap -o "$work/none.png" --res 640x480 --codec yuy2 --timeout 1 2>&1); status=$?
set -e
echo "$out"
[ $status = 1 ] || { echo "FAIL: yuy2 snap exit $status"; exit 1; }
grep -q "no frame within 1.0 s" <<<"$out" || { echo "FAIL: no timeout message"; exit 1; }
[ ! -e "$work/none.png" ] || { echo "FAIL: a file was written without a frame"; exit 1; }
echo "snap checks passed"
