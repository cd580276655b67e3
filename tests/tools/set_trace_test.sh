#!/usr/bin/env bash
# set on the virtual camera: by name or number, the value reaches the camera on the right control,
# as the camera's own request trace shows.
set -euo pipefail
vcam=$1 ostrel=$2 camera=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
expect_requests() {  # expect_requests "ARGS" "LAST REQUESTS..."
  local args=$1 want=$2
  rm -f "$work/trace"
  # shellcheck disable=SC2086
  "$vcam" --camera "$camera" --trace "$work/trace" -- "$ostrel" set $args
  local got
  got=$(tail -n "$(grep -c . <<<"$want")" "$work/trace" | cut -d' ' -f2-)
  if [ "$got" != "$want" ]; then
    echo "FAIL: set $args sent:"; echo "$got"; echo "expected:"; echo "$want"; fail=1
  fi
}
expect_requests "hflip 1" $'SET_CUR camera roll_absolute 2\nSET_CUR camera zoom_absolute 1'
expect_requests "0x1a 0xff" $'SET_CUR camera roll_absolute 26\nSET_CUR camera zoom_absolute 255'
expect_requests "EXPOTIME 500" 'SET_CUR processing brightness 500'
expect_requests "wbgain_green 300" 'SET_CUR processing contrast 300'

# Values outside the range are refused before anything is written: the range is read (roll selects
# the register for it), the value is never sent.
refused() {  # refused "ARGS" "MESSAGE" "REQUEST THAT MUST NOT APPEAR"
  local args=$1 message=$2 unsent=$3 out status
  rm -f "$work/trace"
  # shellcheck disable=SC2086
  out=$("$vcam" --camera "$camera" --trace "$work/trace" -- "$ostrel" set $args 2>&1) && status=0 || status=$?
  if [ "$status" != 2 ] || ! grep -qF -- "$message" <<<"$out"; then
    echo "FAIL: set $args gave exit $status:"; echo "$out"; fail=1
  fi
  if grep -qE -- "$unsent" "$work/trace"; then
    echo "FAIL: set $args still wrote:"; grep -E -- "$unsent" "$work/trace"; fail=1
  fi
}
refused "brightness 300" "brightness 300 is outside 0..255" "SET_CUR camera zoom_absolute"
refused "brightness 99999" "brightness 99999 is outside 0..255" "SET_CUR camera zoom_absolute"
refused "hflip 2" "hflip 2 is outside 0..1" "SET_CUR camera zoom_absolute"
refused "flicker 7" "flicker 7 is outside 0..2" "SET_CUR camera zoom_absolute"
refused "expotime 5000" "expotime 5000 is outside 1..1000" "SET_CUR processing brightness"
refused "res 3" "res 3 is outside 0..2 (3 sizes)" "SET_CUR streaming"
[ $fail = 0 ] && echo "set checks passed"
exit $fail
