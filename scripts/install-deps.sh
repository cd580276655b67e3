#!/usr/bin/env bash
# Installs what the native build, the tests and the demo need; quiet and quick when all is present.
set -euo pipefail

packages=(
  build-essential cmake pkg-config python3
  libgtest-dev libgmock-dev libbenchmark-dev
  libusb-1.0-0-dev libuvc-dev libudev-dev
  libavcodec-dev libavformat-dev libswscale-dev libavutil-dev ffmpeg libturbojpeg0-dev
  umockdev libumockdev-dev libglib2.0-dev
  dpkg-dev patch xz-utils
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-tools
  gstreamer1.0-plugins-base gstreamer1.0-plugins-base-apps gstreamer1.0-plugins-good gstreamer1.0-x
  xvfb xdotool x11-utils
  python3-dev python3-numpy python3-pytest python3-venv python3-pip
)

# A package installed for two architectures (the arm64 build adds :arm64 copies) answers once per
# architecture, so only the machine's own or an architecture-independent copy counts.
native=$(dpkg --print-architecture)
missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status} ${Architecture}\n' "$p" 2>/dev/null || true)
  grep -qE "^installed ($native|all)\$" <<<"$status" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages need root: sudo $0" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt_opts=(-y -q --no-install-recommends -o DPkg::Lock::Timeout=600)
apt-get -q -o DPkg::Lock::Timeout=600 update >/dev/null
apt-get install "${apt_opts[@]}" "${missing[@]}" >/dev/null
