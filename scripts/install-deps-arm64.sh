#!/usr/bin/env bash
# Installs what building and testing the library for 64-bit Arm on an x86_64 Debian machine needs, and
# prints the folder of the arm64 pieces apt cannot install beside the amd64 ones (last line on stdout;
# progress goes to stderr). Quiet and quick when all is present.
#
# - Debian's cross compilers and qemu-user, and the :arm64 development packages (multi-arch).
# - umockdev's preload library and libumockdev-dev exist once per machine: apt would remove the amd64
#   ones to install the arm64 ones. Their arm64 packages are unpacked into a cache outside the clone
#   instead (one folder per version), with their pkg-config files pointing there.
# - binfmt_misc runs arm64 programs through qemu, also when an amd64 script starts them. The
#   registration lasts until reboot, so it is checked on every run.
#
# Environment: OSTREL_CACHE_DIR overrides the cache root (default /var/cache/ostrel, else
# ~/.cache/ostrel when that is not writable).
set -euo pipefail

arch=arm64
triple=aarch64-linux-gnu

host_packages=(g++-$triple qemu-user-static)
# The amd64 list of install-deps.sh, less the tools (compilers, cmake, ffmpeg, ...) that run on the
# host and the packages unpacked below. libturbojpeg0-dev: the decoder's JPEG path.
target_packages=(
  libgtest-dev libgmock-dev
  libusb-1.0-0-dev libudev-dev
  libavcodec-dev libavformat-dev libswscale-dev libavutil-dev
  libglib2.0-dev libumockdev0
  libturbojpeg0-dev
)
unpacked_packages=(umockdev libumockdev-dev)

say() { echo "install-deps-arm64: $*" >&2; }
need_root() {
  [ "$(id -u)" -eq 0 ] && return 0
  say "$1 needs root: sudo $0"
  exit 1
}

export DEBIAN_FRONTEND=noninteractive
apt_opts=(-y -q --no-install-recommends -o DPkg::Lock::Timeout=600)

# Packages.
if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
  need_root "Adding the $arch architecture"
  say "adding the $arch architecture to dpkg"
  dpkg --add-architecture "$arch"
fi
wanted=("${host_packages[@]}")
for p in "${target_packages[@]}"; do wanted+=("$p:$arch"); done
missing=()
for p in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = installed ] || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  need_root "Installing ${missing[*]}"
  say "installing ${missing[*]}"
  apt-get -q -o DPkg::Lock::Timeout=600 update >/dev/null
  # Multi-Arch "same" packages need one version on both architectures, so apt may bring some amd64
  # libraries up to the archive's current version alongside.
  apt-get install "${apt_opts[@]}" "${missing[@]}" >/dev/null
fi

# binfmt_misc.
binfmt=/proc/sys/fs/binfmt_misc
if [ ! -e "$binfmt/qemu-aarch64" ]; then
  need_root "Registering qemu for $arch programs"
  if [ ! -e "$binfmt/register" ]; then
    mount -t binfmt_misc binfmt_misc "$binfmt"
  fi
  if [ ! -e "$binfmt/qemu-aarch64" ]; then
    say "registering qemu-aarch64-static with binfmt_misc"
    cat /usr/lib/binfmt.d/qemu-aarch64.conf >"$binfmt/register"
  fi
fi
if [ "$(cat "$binfmt/qemu-aarch64" | head -1)" != enabled ]; then
  say "binfmt_misc has qemu-aarch64 but it is disabled; enable it with: echo 1 > $binfmt/qemu-aarch64"
  exit 1
fi

# The unpacked packages.
choose_cache_root() {
  local root
  for root in "${OSTREL_CACHE_DIR:-}" /var/cache/ostrel "${XDG_CACHE_HOME:-$HOME/.cache}/ostrel"; do
    [[ -n "$root" ]] || continue
    if mkdir -p "$root" 2>/dev/null && [[ -w "$root" ]]; then
      echo "$root"
      return 0
    fi
  done
  say "no writable cache folder (tried OSTREL_CACHE_DIR, /var/cache/ostrel, ~/.cache/ostrel)"
  return 1
}
cache_root=$(choose_cache_root)

# The preload must match the installed libumockdev0 (the overlay's libumockdev.so links to it), so
# its version names the folder; the recipe below is part of the key too.
version=$(dpkg-query -W -f='${Version}' "libumockdev0:$arch")
recipe=$(sed -n '/^# The unpacked packages\./,$p' "${BASH_SOURCE[0]}")
key=$( { echo "$version"; printf '%s\n' "${unpacked_packages[@]}"; echo "$recipe"; } | sha256sum | cut -c1-12)
dest=$cache_root/$arch-umockdev-${version//[:~]/_}-$key
libdir=usr/lib/$triple

# The folder appears only by a rename once complete, so its marker is enough: no lock on this path.
if [[ -f "$dest/.complete" ]]; then
  echo "$dest"
  exit 0
fi
exec 9>"$cache_root/.$arch-umockdev.lock"
flock 9
if [[ -f "$dest/.complete" ]]; then
  echo "$dest"
  exit 0
fi

work=$(mktemp -d "${TMPDIR:-/var/tmp}/ostrel-$arch.XXXXXX")
trap 'rm -rf "$work"' EXIT
say "unpacking ${unpacked_packages[*]} ($arch, $version) into $dest"
(
  cd "$work"
  # apt-get download runs as the _apt user when it can; let it write here.
  chmod 777 "$work"
  versioned=()
  for p in "${unpacked_packages[@]}"; do versioned+=("$p:$arch=$version"); done
  apt-get -q download "${versioned[@]}" >download.log 2>&1 ||
    { apt-get -q -o DPkg::Lock::Timeout=600 update >/dev/null && apt-get -q download "${versioned[@]}"; } \
      >>download.log 2>&1 || { cat download.log >&2; exit 1; }
)
stage=$work/stage
mkdir "$stage"
for deb in "$work"/*.deb; do dpkg-deb -x "$deb" "$stage"; done

# Only what a build and a test run use: libraries, headers, pkg-config files.
rm -rf "$stage/usr/bin" "$stage/usr/share" "$stage/usr/lib/$triple/girepository-1.0" "$stage/usr/share/gir-1.0"
for pc in "$stage/$libdir"/pkgconfig/*.pc; do
  sed -i "s|^prefix=.*|prefix=$dest/usr|" "$pc"
done
# The development link points at the installed runtime library, which the overlay does not hold.
for link in "$stage/$libdir"/*.so; do
  [ -L "$link" ] || continue
  target=$(readlink "$link")
  [ -e "$stage/$libdir/$target" ] || ln -sfn "/$libdir/$target" "$link"
done
[ -e "$stage/$libdir/libumockdev-preload.so.0" ] || { say "no libumockdev-preload.so.0 in ${unpacked_packages[*]}"; exit 1; }
[ -e "$stage/$libdir/pkgconfig/umockdev-1.0.pc" ] || { say "no umockdev-1.0.pc in ${unpacked_packages[*]}"; exit 1; }
{
  echo "arm64 packages that cannot be installed beside the amd64 ones, unpacked:"
  for deb in "$work"/*.deb; do basename "$deb"; done
} >"$stage/contents.txt"
touch "$stage/.complete"
rm -rf "$dest"
mv "$stage" "$dest.$$"
mv -T "$dest.$$" "$dest"
echo "$dest"
