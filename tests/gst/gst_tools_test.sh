#!/usr/bin/env bash
# The plugin module as users meet it, through GStreamer's own tools and GST_PLUGIN_PATH:
#   gst_tools_test.sh inspect|picture|monitor VCAM MEDIA_CHECK
# inspect: gst-inspect-1.0 loads it cleanly; picture: the test picture through videoconvert and pngenc;
# monitor: gst-device-monitor-1.0 lists two plugged cameras with caps and a launch line.
set -euo pipefail
what=$1 vcam=$2 check=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# No forked plugin scanner: it would inherit the virtual cameras.
export GST_REGISTRY_FORK=no

case $what in
inspect)
  # Through the wrapper too: in the sanitizer build it preloads the runtime the plugin needs.
  out=$("$vcam" -- gst-inspect-1.0 ostrelsrc 2>&1)
  echo "$out" | head -20
  grep -q "Ostrel camera source" <<<"$out" || { echo "FAIL: not found"; exit 1; }
  for p in device codec extra-controls record-location brightness exposure-time white-balance-mode zoom; do
    grep -qE "^  $p +:" <<<"$out" || { echo "FAIL: no property $p"; exit 1; }
  done
  ! grep -qiE "critical|warning" <<<"$out" || { echo "FAIL: warnings while inspecting"; exit 1; }
  plugin=$("$vcam" -- gst-inspect-1.0 ostrel 2>&1)
  grep -q "ostreldeviceprovider" <<<"$plugin" || { echo "FAIL: no device provider in the plugin"; echo "$plugin"; exit 1; }
  ;;
picture)
  "$vcam" --camera g2 -- gst-launch-1.0 -q ostrelsrc num-buffers=30 ! videoconvert ! pngenc \
    ! multifilesink location="$work/f%02d.png"
  n=$(ls "$work" | wc -l)
  [ "$n" = 30 ] || { echo "FAIL: $n pictures, expected 30"; exit 1; }
  "$check" bars "$work/f29.png" 1920x1080
  ;;
monitor)
  out=$("$vcam" --camera g2 --camera g2-af -- gst-device-monitor-1.0 Video/Source 2>&1)
  echo "$out"
  [ "$(grep -c "class : Video/Source" <<<"$out")" -ge 2 ] || { echo "FAIL: fewer than two devices"; exit 1; }
  for name in "Ostrel G2" "Ostrel G2 AF"; do
    grep -qE "^\s*name\s*: $name$" <<<"$out" || { echo "FAIL: $name not listed"; exit 1; }
  done
  grep -q "width=640, height=480, framerate=30/1" <<<"$out" || { echo "FAIL: no caps"; exit 1; }
  grep -q "gst-launch-1.0 ostrelsrc device=" <<<"$out" || { echo "FAIL: no launch line"; exit 1; }
  ;;
esac
echo "$what checks passed"
