#!/usr/bin/env bash
# Installs what the Windows half needs: the mingw-w64 cross compiler, Wine and the X tools the window
# tests use. Quiet and quick when everything is already there.
set -euo pipefail

packages=(
    g++-mingw-w64-x86-64-posix
    binutils-mingw-w64-x86-64
    wine64 wine
    xvfb x11-apps x11-utils imagemagick fonts-wine
    fonts-ipafont-gothic
    nasm cmake make pkg-config xz-utils
)

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
log=$(mktemp)
trap 'rm -f "$log"' EXIT
apt_install() {
    apt-get install -y -q --no-install-recommends -o DPkg::Lock::Timeout=600 "${missing[@]}" >"$log" 2>&1
}
# A machine fresh from its image may have no package lists yet.
if ! apt_install; then
    apt-get update -q -o DPkg::Lock::Timeout=600 >/dev/null
    apt_install || { cat "$log"; exit 1; }
fi
