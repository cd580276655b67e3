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
expect_requests "EXPOTIME -5" 'SET_CUR processing brightness -5'
expect_requests "wbgain_green 300" 'SET_CUR processing contrast 300'
[ $fail = 0 ] && echo "set checks passed"
exit $fail
