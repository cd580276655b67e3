#!/usr/bin/env bash
# Installs the amd64 packages of dist/ with apt as a user would, uses them from /usr (the tool on the
# virtual camera, the README's example built with pkg-config, the GStreamer element and the Python
# module where they are packaged), purges them and checks that nothing of theirs is left. The arm64
# packages, when built, are unpacked and their tool run under qemu.
# Usage: test-deb.sh [DIST]   (run as root: it installs into the system)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
dist=$(realpath "${1:-$here/dist}")
version=$(dpkg-parsechangelog -l "$here/debian/changelog" -S Version)
native=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
say() { echo "test-deb: $*" >&2; }
fail() { say "FAILED: $*"; exit 1; }

shopt -s nullglob
debs=("$dist"/*_"${version}"_"$native".deb "$dist"/*_"${version}"_all.deb)
[[ ${#debs[@]} -gt 0 ]] || fail "no packages of $version for $native in $dist (make deb)"
packages=()
for deb in "${debs[@]}"; do packages+=("$(dpkg-deb -f "$deb" Package)"); done

work=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-deb-test.XXXXXX")
purge() {
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -q -o DPkg::Lock::Timeout=600 "${packages[@]}" \
        >"$work/purge.log" 2>&1 || { cat "$work/purge.log" >&2; return 1; }
}
cleanup() {
    local rc=$?
    # Never leave the packages on the machine, whatever failed.
    for p in "${packages[@]}"; do
        if dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null | grep -q installed; then purge || true; break; fi
    done
    rm -rf "$work"
    exit $rc
}
trap cleanup EXIT

# A stale copy from an earlier run would hide a packaging fault.
for p in "${packages[@]}"; do
    if [[ $(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true) == installed ]]; then
        say "$p is installed already; purging it first"
        purge
    fi
done

say "installing ${packages[*]}"
# Local files need a path, which apt takes as the packages themselves; it fetches their dependencies.
DEBIAN_FRONTEND=noninteractive apt-get install -y -q -o DPkg::Lock::Timeout=600 "${debs[@]}" \
    >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; fail "apt-get install"; }

# What the packages put on the machine, to compare after the purge.
for p in "${packages[@]}"; do dpkg -L "$p"; done | sort -u >"$work/files"

# Everything below runs from /usr with a clean environment: nothing of the build tree is reachable.
clean_env=(env -i PATH=/usr/bin:/bin HOME="$work" XDG_CACHE_HOME="$work/cache")

say "the tool on the virtual camera"
out=$("${clean_env[@]}" /usr/bin/ostrel-vcam --camera g2 -- /usr/bin/ostrel list 2>&1) ||
    fail "ostrel list: $out"
grep -q 'vid_' <<<"$out" || fail "ostrel list shows no camera: $out"
"${clean_env[@]}" /usr/bin/ostrel --version | grep -qx "ostrel $version" || fail "ostrel --version is not $version"
# The library the tool ran with is the installed one.
lib=$("${clean_env[@]}" ldd /usr/bin/ostrel | awk '/libostrel\.so/ {print $3}')
[[ $lib == /usr/lib/$multiarch/libostrel.so.1 || $lib == /lib/$multiarch/libostrel.so.1 ]] ||
    fail "ostrel loads '$lib', not the installed library"

say "the README's example, built with pkg-config against the installed header"
# The example is the first C block of the README.
awk '/^```c$/ {on=1; next} on && /^```$/ {exit} on {print}' "$here/README.md" >"$work/example.c"
[[ -s $work/example.c ]] || fail "no C example in the README"
# shellcheck disable=SC2046
"${clean_env[@]}" cc -Wall -Werror -o "$work/example" "$work/example.c" $(pkg-config --cflags --libs ostrel) ||
    fail "the example does not build"
# It exits 0 only when it found, opened and started the camera.
out=$("${clean_env[@]}" /usr/bin/ostrel-vcam --camera g2 -- "$work/example" 2>&1) || fail "the example failed: $out"

if printf '%s\n' "${packages[@]}" | grep -qx gstreamer1.0-ostrel; then
    say "the GStreamer element"
    "${clean_env[@]}" gst-inspect-1.0 ostrelsrc >"$work/inspect.txt" 2>&1 || { cat "$work/inspect.txt" >&2; fail "gst-inspect-1.0 ostrelsrc"; }
fi
if printf '%s\n' "${packages[@]}" | grep -qx python3-ostrel; then
    say "the Python module"
    "${clean_env[@]}" /usr/bin/python3 -c 'import ostrel' || fail "import ostrel"
fi

say "purging"
purge
left=()
while read -r f; do
    [[ -e $f || -L $f ]] || continue
    # Folders the system shares (/usr, /usr/lib, ...) stay; only the packages' own files count.
    [[ -d $f && ! -L $f ]] && continue
    left+=("$f")
done <"$work/files"
[[ ${#left[@]} -eq 0 ]] || fail "left after purge: ${left[*]}"
for p in "${packages[@]}"; do
    [[ -z $(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true) || \
       $(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null) == not-installed ]] || fail "$p is still known to dpkg"
done

# The arm64 packages: unpacked, since apt cannot install them beside the amd64 ones, and run under qemu.
arm_tools=$dist/ostrel-tools_${version}_arm64.deb
arm_lib=$dist/libostrel1_${version}_arm64.deb
if [[ -f $arm_tools && -f $arm_lib ]]; then
    say "the arm64 tool under qemu"
    root=$work/arm64
    dpkg-deb -x "$arm_tools" "$root"
    dpkg-deb -x "$arm_lib" "$root"
    out=$(LD_LIBRARY_PATH=$root/usr/lib/aarch64-linux-gnu "$root/usr/bin/ostrel" --version 2>&1) ||
        fail "arm64 ostrel --version: $out"
    [[ $out == "ostrel $version" ]] || fail "arm64 ostrel --version says '$out'"
    file -L "$root/usr/bin/ostrel" 2>/dev/null | grep -q aarch64 || [[ ! -x /usr/bin/file ]] ||
        fail "the arm64 package's tool is not an aarch64 program"
fi
say "passed"
