#!/usr/bin/env bash
# What a script finds out about a camera: controls --json agrees with range --json and get --json for
# every control, list with no camera says so on standard error only, and with --state a virtual
# camera keeps what set wrote for the next program.
set -euo pipefail
vcam=$1 ostrel=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0

"$vcam" --camera g2-af -- "$ostrel" controls --json >"$work/controls.json"
# Every control's shape is checked; ranges and values against range and get for one control of each
# route and kind (tunnel register, standard control, library setting, list, menu, read-only), as each
# run of the tool starts a virtual camera.
python3 - "$work/controls.json" "$vcam" "$ostrel" <<'PY' || fail=1
import json, subprocess, sys
listing = json.load(open(sys.argv[1]))
vcam, ostrel = sys.argv[2], sys.argv[3]
keys = {"name", "id", "group", "value", "label", "min", "max", "default", "count", "unit", "menu", "read_only",
        "gated", "available", "error"}
bad = 0
def tool(*args):
    out = subprocess.run([vcam, "--camera", "g2-af", "--", ostrel, *args, "--json"], capture_output=True, text=True)
    return out.returncode, (json.loads(out.stdout)["control"] if out.returncode == 0 else out.stderr)
assert listing["camera"]["id"] == "vid_a547&pid_0011", listing["camera"]
names = [c["name"] for c in listing["controls"]]
for must in ("brightness", "expotime", "wbmode", "focus_pos", "res", "codec", "version"):
    if must not in names: print("FAIL: controls lacks", must); bad = 1
compared = {"brightness", "expotime", "wbmode", "focus_pos", "res", "codec", "pixfmt", "version", "flicker"}
for c in listing["controls"]:
    if set(c) != keys: print("FAIL: keys of", c["name"], sorted(set(c) ^ keys)); bad = 1
    if not c["available"]:
        if c["error"] is None: print("FAIL:", c["name"], "unavailable without an error"); bad = 1
        continue
    if c["name"] not in compared: continue
    if c["min"] is not None:
        status, ranged = tool("range", c["name"])
        got = (ranged["min"], ranged["max"], ranged["default"], ranged["count"]) if status == 0 else ranged
        if got != (c["min"], c["max"], c["default"], c["count"]):
            print("FAIL:", c["name"], "controls gives", (c["min"], c["max"], c["default"], c["count"]), "range gives", got); bad = 1
    if c["value"] is not None:
        status, read = tool("get", c["name"])
        if status != 0 or read["value"] != c["value"] or read["label"] != c["label"]:
            print("FAIL:", c["name"], "controls gives", c["value"], "get gives", read); bad = 1
menu = {c["name"]: c["menu"] for c in listing["controls"]}
if [m["label"] for m in menu["res"]] != ["1920x1080", "1280x720", "640x480"]: print("FAIL: res labels", menu["res"]); bad = 1
if menu["wbmode"][2] != {"value": 2, "label": "region"}: print("FAIL: wbmode menu", menu["wbmode"]); bad = 1
sys.exit(bad)
PY

# No camera: nothing on standard output, the reason on standard error, still a successful listing.
"$vcam" --camera uvc -- "$ostrel" list >"$work/out" 2>"$work/err" || { echo "FAIL: list without a camera failed"; fail=1; }
if [ -s "$work/out" ] || ! grep -q "no camera of the family is attached" "$work/err"; then
  echo "FAIL: list without a camera wrote:"; cat "$work/out" "$work/err"; fail=1
fi

# Registers outlive one program with --state, and only for the same camera at the same place.
state=$work/cameras.state
"$vcam" --state "$state" -- "$ostrel" set hflip 1
"$vcam" --state "$state" -- "$ostrel" set expotime 250
got=$("$vcam" --state "$state" -- "$ostrel" get hflip)
[ "$got" = 1 ] || { echo "FAIL: hflip after set with --state is '$got'"; fail=1; }
got=$("$vcam" --state "$state" -- "$ostrel" get expotime)
[ "$got" = 250 ] || { echo "FAIL: expotime after set with --state is '$got'"; fail=1; }
got=$("$vcam" -- "$ostrel" get hflip)
[ "$got" = 0 ] || { echo "FAIL: without --state hflip is '$got'"; fail=1; }
got=$("$vcam" --camera g2-af --state "$state" -- "$ostrel" get hflip)
[ "$got" = 0 ] || { echo "FAIL: another camera took the state: hflip '$got'"; fail=1; }

[ $fail = 0 ] && echo "discovery checks passed"
exit $fail
