#!/usr/bin/env bash
# check_pe.sh FILE EXPORT...: FILE is a PE32+ image exporting exactly the named functions and importing
# only DLLs that every 64-bit Windows has (anything else would have to sit beside it, and a deliverable
# is loaded from a folder of its own).
set -euo pipefail
file=$1; shift
objdump=${OBJDUMP:-x86_64-w64-mingw32-objdump}
dump=$("$objdump" -p "$file")
status=0

magic=$(sed -n 's/^Magic[[:space:]]*\([0-9a-fA-F]*\).*/\1/p' <<<"$dump" | head -1)
if [[ "$magic" != "020b" ]]; then
    echo "FAIL: $file: optional header magic '$magic', expected 020b (PE32+)"
    status=1
fi

# Export names: the lines after "[Ordinal/Name Pointer] Table" look like "	[   0] Name".
actual=$(awk '/\[Ordinal\/Name Pointer\] Table/ {on=1; next} on && /^\t\[/ {print $NF; next} on {on=0}' <<<"$dump" | sort)
expected=$(printf '%s\n' "$@" | sort)
if [[ "$actual" != "$expected" ]]; then
    echo "FAIL: $file exports"
    diff <(echo "$expected") <(echo "$actual") | sed 's/^/  /' || true
    status=1
fi

system_dlls='^(kernel32|user32|gdi32|advapi32|msvcrt|ole32|oleaut32|shell32|shlwapi|comctl32|comdlg32|bcrypt|ntdll|quartz|ksuser|setupapi|cfgmgr32|version|winmm|uxtheme|msimg32|ws2_32|psapi|api-ms-win-.*)\.dll$'
while read -r dll; do
    if ! grep -Eqi "$system_dlls" <<<"$dll"; then
        echo "FAIL: $file imports $dll, which is not part of Windows"
        status=1
    fi
done < <(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump")

[[ $status -eq 0 ]] && echo "ok: $(basename "$file"): PE32+, exports: $(echo $actual)"
exit $status
