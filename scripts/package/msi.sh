#!/usr/bin/env bash
# Builds the Windows installer dist/ostrel-<version>-x64.msi from the Windows build's deliverables with
# msitools' wixl. Usage: msi.sh [WIN_BUILD] [PRODUCT_VERSION]
#   WIN_BUILD        the Windows build folder with bin/ostrel.ax, ostrel.ds, tamrix_labview.dll
#                    (default build-win; scripts/win/test.sh makes it)
#   PRODUCT_VERSION  overrides the project's version (the installer test builds a newer one with it)
# Prints the installer's path.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(realpath "${1:-$here/build-win}")
version=${2:-$(sed -n 's/^project(ostrel VERSION \([0-9.]*\).*/\1/p' "$here/CMakeLists.txt")}
out_dir=${OSTREL_DIST:-$here/dist}
say() { echo "msi: $*" >&2; }

if ! command -v wixl >/dev/null; then
    [[ $(id -u) -eq 0 ]] || { say "wixl is missing: sudo apt-get install wixl msitools"; exit 1; }
    say "installing wixl and msitools"
    export DEBIAN_FRONTEND=noninteractive
    apt-get -q -o DPkg::Lock::Timeout=600 update >/dev/null
    apt-get install -y -q --no-install-recommends -o DPkg::Lock::Timeout=600 wixl msitools >/dev/null
fi

for f in ostrel.ax ostrel.ds tamrix_labview.dll; do
    [[ -f $build/bin/$f ]] || { say "no $build/bin/$f: build the Windows half first (make test-win)"; exit 1; }
done

# Windows Installer compares product versions as major (< 256), minor (< 256) and build (< 65536): the
# project's 1.33015.20261024 is 1.0.33015 to it, its build number carried as the installer's build.
IFS=. read -r major build_number _ <<<"$version"
product_version=$major.0.$build_number

stage=$(mktemp -d "${TMPDIR:-/tmp}/ostrel-msi.XXXXXX")
trap 'rm -rf "$stage"' EXIT
cp "$build/bin/ostrel.ax" "$build/bin/ostrel.ds" "$build/bin/tamrix_labview.dll" "$stage/"
# Windows programs expect CR LF in a text file.
sed 's/$/\r/' "$here/installer/windows/README.txt" >"$stage/README.txt"

mkdir -p "$out_dir"
msi=$out_dir/ostrel-$version-x64.msi
# wixl takes the files' Source paths relative to the folder it runs in.
(cd "$stage" && wixl -a x64 -I "$here/installer/windows" \
    -D ProductVersion="$product_version" -D FullVersion="$version" \
    -o "$msi" "$here/installer/windows/ostrel.wxs")
# wixl writes a binary registry value as text: the filters' FilterData must be REG_BINARY, which the
# Registry table marks with "#x" before the hex digits.
msiinfo export "$msi" Registry >"$stage/Registry.idt"
awk -F'\t' 'BEGIN { OFS = "\t" } NR > 3 && $4 == "FilterData" && $5 !~ /^#x/ { $5 = "#x" $5 } { print }' \
    "$stage/Registry.idt" >"$stage/Registry.fixed.idt"
mv "$stage/Registry.fixed.idt" "$stage/Registry.idt"
(cd "$stage" && msibuild "$msi" -i Registry.idt)
echo "$msi"
