#!/usr/bin/env bash
# The main job on this machine: the ostrel tool driving a virtual camera of the family through the
# real libostrel, libuvc, libusb and FFmpeg. No hardware and no root needed.
#   bash scripts/demo.sh [BUILD_DIR]      (make demo runs it after building)
# OSTREL_DEMO_CAMERA picks another virtual camera (default g2); OSTREL_DEMO_OUT the output directory.
set -euo pipefail
build=${1:-build}
vcam=$build/tools/vcam/ostrel-vcam
ostrel=$build/tools/ostrel/ostrel
for program in "$vcam" "$ostrel"; do
  [ -x "$program" ] || { echo "demo: $program is missing; build first (make demo builds it)" >&2; exit 1; }
done
camera=${OSTREL_DEMO_CAMERA:-g2}
out=${OSTREL_DEMO_OUT:-$(mktemp -d /tmp/ostrel-demo.XXXXXX)}
mkdir -p "$out"

bold=; plain=
if [ -t 1 ]; then bold=$'\e[1m'; plain=$'\e[0m'; fi
step() { printf '\n%s== %s%s\n' "$bold" "$*" "$plain"; }
# Each step is its own program run with the virtual camera plugged in, as a user would type it.
show() {
  printf '$ ostrel-vcam --camera %s -- ostrel %s\n' "$camera" "$*"
  "$vcam" --camera "$camera" -- "$ostrel" "$@"
}

echo "ostrel $("$ostrel" --version | cut -d' ' -f2) on the virtual camera '$camera'"

step "The attached cameras"
show list

step "What the camera offers"
show info

step "Controls, by name or by number"
show range expotime
show get 20

step "A snapshot (PNG)"
show snap -o "$out/snapshot.png" --res 1280x720

step "Three seconds of live stream"
show stream --seconds 3 --res 1280x720

step "Three seconds of H.264 recorded to MP4"
# H.264 and H.265 recordings begin at the stream's next key frame, a second apart on this camera.
show record -o "$out/h264.mp4" --seconds 3 --res 1280x720 --codec h264

step "Three seconds of MJPEG recorded to Matroska"
show record -o "$out/mjpeg.mkv" --seconds 3 --res 1280x720 --codec mjpg

step "The files"
ls -l "$out"
cat <<EOF

They are in $out.
Next: '$ostrel --help' lists every command; '$vcam --list' the virtual cameras;
'$vcam --camera g2-zoom -- $ostrel info' shows a camera with a focus and zoom module.
EOF
