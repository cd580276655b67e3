#!/usr/bin/env bash
# CTest's emulator for the Windows test programs: runs one under Wine in the session's prefix.
# The prefix must come from the session (scripts/win/test.sh or wine-session.sh), never ~/.wine.
: "${WINEPREFIX:?run the Windows tests through scripts/win/test.sh or scripts/win/wine-session.sh}"
export WINEARCH=win64
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}

# Wine starts helpers on demand (the desktop, COM and plug-and-play services) that outlive the test and
# inherit its output; were that CTest's pipe, CTest would wait for them until its timeout. So the
# output goes through a file.
output=$(mktemp)
trap 'rm -f "$output"' EXIT
/usr/lib/wine/wine64 "$@" >"$output" 2>&1 </dev/null
status=$?
cat "$output"
exit $status
