#!/usr/bin/env bash
# Cross-builds the small FFmpeg the Windows deliverables decode with (MJPEG, H.264, HEVC; swscale) from
# Debian's source package, as static libraries, and caches it outside the clone so later runs and CI on
# the same machine skip it. Prints the install prefix on stdout as its last line.
#
# Static on purpose: a TWAIN data source is loaded from its own folder by the data source manager and a
# DirectShow filter through COM, so neither can count on FFmpeg DLLs being found beside the host program.
set -euo pipefail

cache_root=${OSTREL_WIN_CACHE:-/var/cache/ostrel-win}
cross=x86_64-w64-mingw32-

flags=(
    --target-os=mingw32 --arch=x86_64 --cross-prefix=$cross --enable-cross-compile
    --cc=${cross}gcc-posix --cxx=${cross}g++-posix
    --enable-static --disable-shared --disable-debug --disable-doc --disable-programs
    --disable-everything --disable-autodetect --disable-network
    --disable-avdevice --disable-avformat --disable-avfilter --disable-swresample --disable-postproc
    --enable-decoder=mjpeg,h264,hevc --enable-parser=mjpeg,h264,hevc
    --disable-pthreads --enable-w32threads
    --extra-ldflags=-static
)

compiler=$(${cross}gcc-posix --version | head -1)
key=$( { printf '%s\n' "${flags[@]}"; echo "$compiler"; } | sha256sum | cut -c1-12)

mkdir -p "$cache_root"
# Two builds running at once (helpers, CI) would race on the same directory.
exec 9>"$cache_root/.ffmpeg.lock"
flock 9

found() {
    local d
    for d in "$cache_root"/ffmpeg-*-"$key"; do
        [[ -f "$d/.complete" ]] && { echo "$d"; return 0; }
    done
    return 1
}
if prefix=$(found); then
    echo "$prefix"
    exit 0
fi

work=$(mktemp -d "${TMPDIR:-/var/tmp}/ostrel-ffmpeg.XXXXXX")
trap 'rm -rf "$work"' EXIT
echo "ffmpeg: fetching the source package" >&2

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
(cd "$work/src" && apt-get -q "${apto[@]}" source --download-only ffmpeg >>"$work/apt.log" 2>&1) ||
    { cat "$work/apt.log" >&2; exit 1; }

dsc=$(ls "$work"/src/ffmpeg_*.dsc | head -1)
version=$(sed -n 's/^Version: //p' "$dsc" | sed 's/^[0-9]*://')
if command -v dpkg-source >/dev/null; then
    (cd "$work/src" && dpkg-source -q --no-check -x "$dsc" tree >/dev/null)
else
    mkdir "$work/src/tree"
    tar -xf "$work"/src/ffmpeg_*.orig.tar.* -C "$work/src/tree" --strip-components=1
fi

dest="$cache_root/ffmpeg-$version-$key"
rm -rf "$dest" "$dest.partial"
echo "ffmpeg: building $version for Windows into $dest" >&2
mkdir "$work/build"
(
    cd "$work/build"
    "$work/src/tree/configure" --prefix="$dest.partial" "${flags[@]}" >"$work/configure.log" 2>&1 ||
        { tail -40 "$work/configure.log" >&2; tail -40 ffbuild/config.log >&2 || true; exit 1; }
    make -j"$(nproc)" >"$work/make.log" 2>&1 || { tail -60 "$work/make.log" >&2; exit 1; }
    make install >>"$work/make.log" 2>&1 || { tail -40 "$work/make.log" >&2; exit 1; }
)
# The prefix baked into the .pc files names the staging folder; point it at the final one.
sed -i "s|$dest.partial|$dest|g" "$dest.partial"/lib/pkgconfig/*.pc
printf '%s\n' "${flags[@]}" >"$dest.partial/configure-flags.txt"
touch "$dest.partial/.complete"
mv "$dest.partial" "$dest"
echo "$dest"
