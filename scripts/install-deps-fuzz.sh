#!/usr/bin/env bash
# Installs clang with libFuzzer for `make fuzz`; quiet and quick when clang already builds a fuzzer.
set -euo pipefail

probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' >"$probe/probe.cpp"
if command -v clang++ >/dev/null && clang++ -fsanitize=fuzzer "$probe/probe.cpp" -o "$probe/probe" 2>/dev/null; then
  exit 0
fi

echo "Installing: clang libclang-rt-dev"
if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages need root: sudo $0" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get -q -o DPkg::Lock::Timeout=600 update >/dev/null
apt-get install -y -q --no-install-recommends -o DPkg::Lock::Timeout=600 clang libclang-rt-dev >/dev/null
