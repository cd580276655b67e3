#!/usr/bin/env bash
# The Windows installer under Wine, inside a Wine session of its own (scripts/win/test.sh starts it):
# installs as a user would (msiexec /qn), compares the filter's registry with what `regsvr32 ostrel.ax`
# writes, runs installed_check.exe against the installed files, uninstalls and compares the registry and
# the folders with the state before; then a newer installer upgrades an installed one in place.
# Usage: installer_test.sh WIN_BUILD
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=$(realpath "$1")
: "${WINEPREFIX:?run inside scripts/win/wine-session.sh}"
wine=/usr/lib/wine/wine64
work=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-msi-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
say() { echo "installer: $*"; }
check() {  # check DESCRIPTION COMMAND...: one case, counted
    if "${@:2}"; then say "ok: $1"; else say "FAILED: $1"; failures=$((failures + 1)); fi
}
win() { "$wine" "$@" </dev/null >"$work/wine.out" 2>&1; }

version=$(sed -n 's/^project(ostrel VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
IFS=. read -r major build_number date <<<"$version"
newer_version=$major.$((build_number + 1)).$date
msi=$(OSTREL_DIST="$work/current" bash "$root/scripts/package/msi.sh" "$build" "$version")
newer=$(OSTREL_DIST="$work/newer" bash "$root/scripts/package/msi.sh" "$build" "$newer_version")
cp "$msi" "$WINEPREFIX/drive_c/ostrel.msi"
cp "$newer" "$WINEPREFIX/drive_c/ostrel-newer.msi"

# The registry's classes and installed programs, and the files under the folders the installer uses.
snapshot() {
    local name=$1
    win regedit /E 'C:\classes.reg' 'HKEY_LOCAL_MACHINE\Software\Classes\CLSID'
    win regedit /E 'C:\uninstall.reg' 'HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Uninstall'
    # The virtual camera's own class, which plugging a camera for the check registers, is not the
    # installer's.
    python3 "$root/tests/win/installer/reg_view.py" "$WINEPREFIX/drive_c/classes.reg" |
        grep -v 'A768B373-2767-414A-A158-E0EC9D568A0C' >"$work/$name.classes"
    python3 "$root/tests/win/installer/reg_view.py" "$WINEPREFIX/drive_c/uninstall.reg" >"$work/$name.programs"
    # Either folder may not exist, which is what "nothing left" looks like.
    (cd "$WINEPREFIX/drive_c" && { find "Program Files/Ostrel" windows/twain_64 2>/dev/null || true; } | sort) \
        >"$work/$name.files"
}
same() { diff -u "$work/$1" "$work/$2" >"$work/diff.txt" || { head -40 "$work/diff.txt"; return 1; }; }

snapshot before

# What the module's own registration writes, from a folder of its own, as the reference.
mkdir -p "$WINEPREFIX/drive_c/regcheck"
cp "$build/bin/ostrel.ax" "$WINEPREFIX/drive_c/regcheck/"
win regsvr32 /s 'C:\regcheck\ostrel.ax'
snapshot registered
win regsvr32 /u /s 'C:\regcheck\ostrel.ax'
# The export doubles each backslash of a value.
python3 - "$work/registered.classes" <<'PY'
import sys
path = sys.argv[1]
text = open(path).read()
open(path, "w").write(text.replace(r"C:\\regcheck\\ostrel.ax", r"C:\\Program Files\\Ostrel\\ostrel.ax"))
PY

check "msiexec /i installs" win msiexec /i 'C:\ostrel.msi' /qn
snapshot installed
check "the filter's classes, filter and video input are registered as regsvr32 registers them" \
    same registered.classes installed.classes
check "ostrel.ax, tamrix_labview.dll and README.txt are in Program Files\\Ostrel" \
    test -f "$WINEPREFIX/drive_c/Program Files/Ostrel/ostrel.ax" -a \
         -f "$WINEPREFIX/drive_c/Program Files/Ostrel/tamrix_labview.dll" -a \
         -f "$WINEPREFIX/drive_c/Program Files/Ostrel/README.txt"
check "ostrel.ds is in the TWAIN manager's folder" test -f "$WINEPREFIX/drive_c/windows/twain_64/Ostrel/ostrel.ds"
check "the installed programs list the product with its version" \
    grep -q "DisplayVersion=1.0.$build_number" "$work/installed.programs"

# The installed files at work: the device enumerator's "Ostrel" streaming, the TWAIN source transferring.
check "installed_check.exe" "$root/scripts/win/wine-exec.sh" "$build/bin/installer/installed_check.exe"

check "msiexec /x uninstalls" win msiexec /x 'C:\ostrel.msi' /qn
snapshot removed
check "uninstalling leaves the classes as they were" same before.classes removed.classes
check "uninstalling leaves the installed programs as they were" same before.programs removed.programs
check "uninstalling leaves no file or folder" same before.files removed.files

# A newer installer over an installed one: one product, the newer version, its files in place.
check "the current version installs again" win msiexec /i 'C:\ostrel.msi' /qn
check "the newer version installs over it" win msiexec /i 'C:\ostrel-newer.msi' /qn
snapshot upgraded
check "after the upgrade one product is listed, at the newer version" \
    test "$(grep -c '^.*DisplayName=Ostrel camera software$' "$work/upgraded.programs")" = 1 -a \
         "$(grep -c "DisplayVersion=1.0.$((build_number + 1))" "$work/upgraded.programs")" = 1
check "after the upgrade the files are in place" same installed.files upgraded.files
check "msiexec /x of the newer version uninstalls" win msiexec /x 'C:\ostrel-newer.msi' /qn
snapshot removed-again
check "after the upgrade and uninstall the classes are as they were" same before.classes removed-again.classes
check "after the upgrade and uninstall no file is left" same before.files removed-again.files

[[ $failures -eq 0 ]] || { say "$failures failed"; exit 1; }
say "all passed"
