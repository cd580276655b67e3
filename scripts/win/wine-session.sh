#!/usr/bin/env bash
# wine-session.sh BUILD_DIR COMMAND...: runs COMMAND inside a fresh Wine session for the Windows tests:
# a new prefix in BUILD_DIR/wineprefix, a private Xvfb display with Wine's virtual desktop (so windows
# get frames and can be screenshotted), and one persistent wineserver shared by all test programs.
# Everything it starts is ended again by process id, also when COMMAND fails or the run is interrupted.
set -euo pipefail
build=$(realpath "$1"); shift

export WINEPREFIX="$build/wineprefix"
export WINEARCH=win64
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml="
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64
[[ -x $wineserver ]] || wineserver=/usr/lib/wine/wineserver

xvfb_pid=
server_pid=
cleanup() {
    local status=$?
    # Ends the wineserver of our prefix (and with it every Wine process in it), then the display.
    if [[ -n $server_pid ]]; then
        "$wineserver" -k 2>/dev/null || true
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    if [[ -n $xvfb_pid ]]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    exit $status
}
trap cleanup EXIT
trap 'exit 130' INT TERM

rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"

# Xvfb picks a free display itself and tells us its number.
displayfile=$(mktemp)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$displayfile" >/dev/null 2>&1 &
xvfb_pid=$!
# Up to a minute: a loaded machine can take seconds to start it.
for _ in $(seq 1200); do
    [[ -s $displayfile ]] && break
    kill -0 "$xvfb_pid" 2>/dev/null || { echo "wine-session: Xvfb did not start" >&2; exit 1; }
    sleep 0.05
done
[[ -s $displayfile ]] || { echo "wine-session: Xvfb gave no display within a minute" >&2; exit 1; }
export DISPLAY=":$(head -1 "$displayfile")"
rm -f "$displayfile"

# In the foreground (-f) so its process id is ours; persistent (-p) so test programs share it.
start_server() {
    "$wineserver" -f -p &
    server_pid=$!
}
stop_server() {
    "$wineserver" -k 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=
}

start=$SECONDS
start_server
"$wine" wineboot -i >/dev/null 2>&1
# A REG_MULTI_SZ value of a REGEDIT4 file: the (ASCII) strings' bytes in hex, ending in an empty string.
multi_sz() {
    { printf '%s\0' "$@"; printf '\0'; } | od -An -tx1 -v |
        tr -s ' \n' ' ' | sed 's/^ //; s/ $//; s/ /,/g'
}
# Wine's virtual desktop for every program: windows get frames; no window manager is needed.
# Dialog text is drawn in Tahoma, which has no Japanese glyphs; Windows falls back to the fonts linked
# to it, whose files Wine lacks, so the Japanese font of install-deps.sh takes their place (its
# proportional face: linking the fixed-pitch one made Wine draw Latin text in it too).
cat >"$WINEPREFIX/desktop.reg" <<REG
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\Explorer]
"Desktop"="Default"

[HKEY_CURRENT_USER\Software\Wine\Explorer\Desktops]
"Default"="1024x700"

[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink]
"Tahoma"=hex(7):$(multi_sz "ipagp.ttf,IPAPGothic")
REG
"$wine" regedit /S 'Z:'"${WINEPREFIX//\//\\}"'\desktop.reg' >/dev/null 2>&1
# The desktop started by wineboot predates the setting; a new server brings up the virtual one.
stop_server
start_server
echo "wine-session: prefix ready in $((SECONDS - start)) s (display $DISPLAY)" >&2

set +e
"$@"
status=$?
set -e

# Screenshots are saved as BMP by the tests; keep PNG files for people to look at.
if compgen -G "$build/screenshots/*.bmp" >/dev/null; then
    for bmp in "$build"/screenshots/*.bmp; do
        /usr/bin/convert "$bmp" "${bmp%.bmp}.png" && rm -f "$bmp"
    done
fi
exit $status
