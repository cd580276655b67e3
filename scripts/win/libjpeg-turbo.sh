#!/usr/bin/env bash
# Cross-builds libjpeg-turbo (its TurboJPEG interface, with the SIMD code) for the Windows deliverables
# from Debian's source package, as static libraries, and caches it outside the clone beside FFmpeg so
# later runs skip it. Prints the install prefix on stdout as its last line.
#
# The Windows frame path decodes MJPEG with it, as the Linux library does (core/jpeg_decoder.*).
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
cache_root=${OSTREL_WIN_CACHE:-/var/cache/ostrel-win}
cross=x86_64-w64-mingw32-

flags=(
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake"
    -DCMAKE_BUILD_TYPE=Release
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=ON -DWITH_JPEG8=OFF
    -DWITH_SIMD=ON -DREQUIRE_SIMD=ON -DCMAKE_ASM_NASM_COMPILER=nasm
    -DCMAKE_POSITION_INDEPENDENT_CODE=OFF
)

compiler=$(${cross}gcc-posix --version | head -1)
# The key leaves out the toolchain file's path, which differs between clones.
key=$( { printf '%s\n' "${flags[@]:1}"; echo "$compiler"; } | sha256sum | cut -c1-12)

mkdir -p "$cache_root"
# Two builds running at once (helpers, CI) would race on the same directory.
exec 9>"$cache_root/.libjpeg-turbo.lock"
flock 9

found() {
    local d
    for d in "$cache_root"/libjpeg-turbo-*-"$key"; do
        [[ -f "$d/.complete" ]] && { echo "$d"; return 0; }
    done
    return 1
}
if prefix=$(found); then
    echo "$prefix"
    exit 0
fi

work=$(mktemp -d "${TMPDIR:-/var/tmp}/ostrel-jpeg.XXXXXX")
trap 'rm -rf "$work"' EXIT
echo "libjpeg-turbo: fetching the source package" >&2

# A private apt configuration: the system's sources as deb-src, lists kept in the scratch folder, so
# the machine's apt state is never touched.
mkdir -p "$work/parts" "$work/lists/partial" "$work/src"
for s in /etc/apt/sources.list.d/*.sources; do
    [[ -f "$s" ]] && sed 's/^Types: deb$/Types: deb-src/' "$s" >"$work/parts/$(basename "$s")"
done
if [[ -f /etc/apt/sources.list ]]; then
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >"$work/parts/legacy.list"
fi
apto=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$work/parts"
      -o Dir::State::Lists="$work/lists" -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache=)
apt-get -q "${apto[@]}" update >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; exit 1; }
(cd "$work/src" && apt-get -q "${apto[@]}" source --download-only libjpeg-turbo >>"$work/apt.log" 2>&1) ||
    { cat "$work/apt.log" >&2; exit 1; }

dsc=$(ls "$work"/src/libjpeg-turbo_*.dsc | head -1)
version=$(sed -n 's/^Version: //p' "$dsc" | sed 's/^[0-9]*://')
if command -v dpkg-source >/dev/null; then
    (cd "$work/src" && dpkg-source -q --no-check -x "$dsc" tree >/dev/null)
else
    mkdir "$work/src/tree"
    tar -xf "$work"/src/libjpeg-turbo_*.orig.tar.* -C "$work/src/tree" --strip-components=1
fi

dest="$cache_root/libjpeg-turbo-$version-$key"
rm -rf "$dest" "$dest.partial"
echo "libjpeg-turbo: building $version for Windows into $dest" >&2
(
    cmake -S "$work/src/tree" -B "$work/build" -DCMAKE_INSTALL_PREFIX="$dest.partial" "${flags[@]}" \
        >"$work/configure.log" 2>&1 || { tail -40 "$work/configure.log" >&2; exit 1; }
    cmake --build "$work/build" --target turbojpeg-static -j"$(nproc)" >"$work/make.log" 2>&1 ||
        { tail -60 "$work/make.log" >&2; exit 1; }
    # Only the TurboJPEG interface is needed: its static library and its header.
    mkdir -p "$dest.partial/lib" "$dest.partial/include"
    cp "$work/build/libturbojpeg.a" "$dest.partial/lib/"
    cp "$work/src/tree/turbojpeg.h" "$dest.partial/include/"
)
printf '%s\n' "${flags[@]:1}" >"$dest.partial/configure-flags.txt"
touch "$dest.partial/.complete"
mv "$dest.partial" "$dest"
echo "$dest"
