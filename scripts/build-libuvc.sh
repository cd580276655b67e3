#!/usr/bin/env bash
# Builds the libuvc that the camera library links: Debian's libuvc source with
# third_party/libuvc/ostrel-formats.patch, as a static library compiled with -fPIC, installed into a
# cache outside the clone (one folder per source, patch and flags). A second run finds the cache and
# only prints its path. The install prefix is always the last line on stdout; progress goes to stderr.
#
# Why our own build: the system's libuvc 0.0.6 knows no H.264, H.265 or NV12 format, so it can neither
# negotiate nor start the streams these cameras send. Why 0.0.7: it is the libuvc source the Debian
# archive serves (bookworm's 0.0.6 source is no longer downloadable); see third_party/libuvc/README.md.
#
# Usage: build-libuvc.sh [--toolchain CMAKE_TOOLCHAIN_FILE]. Without a toolchain file the build is for
# the host with $CC (default cc); a CMAKE_TOOLCHAIN_FILE in the environment is ignored, so a cross
# build happens only when asked for. The target (the compiler's -dumpmachine) names the cache folder.
#
# Environment: OSTREL_CACHE_DIR overrides the cache root (default /var/cache/ostrel, else
# ~/.cache/ostrel when that is not writable).
set -euo pipefail

toolchain=
while [[ $# -gt 0 ]]; do
    case $1 in
        --toolchain) toolchain=$(realpath "$2"); shift 2 ;;
        *) echo "build-libuvc: unknown argument '$1'" >&2; exit 2 ;;
    esac
done
unset CMAKE_TOOLCHAIN_FILE

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
patch_file=$here/third_party/libuvc/ostrel-formats.patch

upstream=0.0.7
source_release=trixie   # the Debian release whose libuvc source is $upstream
# Pinned so that every machine builds the same bytes; apt checks it against the signed index as well.
orig_sha256=7c6ba79723ad5d0ccdfbe6cadcfbd03f9f75b701d7ba96631eb1fd929a86ee72
orig_name=libuvc_${upstream}.orig.tar.gz

cflags="-O2 -g -fPIC"
cmake_flags=(
    -DCMAKE_BUILD_TYPE=Release
    "-DCMAKE_C_FLAGS_RELEASE=$cflags"
    -DCMAKE_POSITION_INDEPENDENT_CODE=ON
    -DCMAKE_BUILD_TARGET=Static
    -DBUILD_EXAMPLE=OFF
    -DBUILD_TEST=OFF
    # Decoding is FFmpeg's job; without this the static library would also need -ljpeg whenever
    # libjpeg happens to be installed.
    -DCMAKE_DISABLE_FIND_PACKAGE_JpegPkg=ON
    -DCMAKE_INSTALL_LIBDIR=lib
)

choose_cache_root() {
    local root
    for root in "${OSTREL_CACHE_DIR:-}" /var/cache/ostrel "${XDG_CACHE_HOME:-$HOME/.cache}/ostrel"; do
        [[ -n "$root" ]] || continue
        if mkdir -p "$root" 2>/dev/null && [[ -w "$root" ]]; then
            echo "$root"
            return 0
        fi
    done
    echo "build-libuvc: no writable cache folder (tried OSTREL_CACHE_DIR, /var/cache/ostrel, ~/.cache/ostrel)" >&2
    return 1
}
cache_root=$(choose_cache_root)

if [[ -n "$toolchain" && -z "${CC:-}" ]]; then
    # The compiler the toolchain file names, asked through CMake so that the file stays the one source.
    cc=$(cmake -DCMAKE_TOOLCHAIN_FILE="$toolchain" -P "$here/cmake/print_c_compiler.cmake" 2>&1 | tail -1)
else
    cc=${CC:-cc}
fi
compiler=$("$cc" --version 2>/dev/null | head -1 || echo "$cc")
target=$("$cc" -dumpmachine 2>/dev/null || echo unknown)
key=$( {
    echo "$orig_sha256"
    cat "$patch_file"
    echo "$cflags"
    printf '%s\n' "${cmake_flags[@]}"
    echo "$compiler"
    [[ -z "$toolchain" ]] || cat "$toolchain"   # its contents, not its path: every clone shares the build
} | sha256sum | cut -c1-12)
dest=$cache_root/libuvc-$upstream-$target-$key

# The folder appears only by a rename once complete, so its marker is enough: no lock on this path.
if [[ -f "$dest/.complete" ]]; then
    echo "$dest"
    exit 0
fi

for tool in cmake patch apt-get sha256sum; do
    command -v "$tool" >/dev/null || { echo "build-libuvc: '$tool' is missing" >&2; exit 1; }
done

# Two configures running at once (parallel builds, CI) must not race on the same folder.
exec 9>"$cache_root/.libuvc.lock"
flock 9
if [[ -f "$dest/.complete" ]]; then
    echo "$dest"
    exit 0
fi

work=$(mktemp -d "${TMPDIR:-/var/tmp}/ostrel-libuvc.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The source tarball is kept beside the builds, so a changed patch or flag rebuilds without the network.
orig=$cache_root/$orig_name
if [[ ! -f "$orig" ]] || ! echo "$orig_sha256  $orig" | sha256sum -c --status; then
    echo "build-libuvc: fetching the libuvc $upstream source package" >&2
    # A private apt configuration: the system's sources as deb-src, once more for the Debian release
    # that carries $upstream, lists kept in the scratch folder; the machine's apt state is untouched.
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
    mkdir -p "$work/parts" "$work/lists/partial" "$work/dl"
    for s in /etc/apt/sources.list.d/*.sources; do
        [[ -f "$s" ]] || continue
        sed 's/^Types: deb$/Types: deb-src/' "$s" >"$work/parts/$(basename "$s")"
        if [[ -n "$codename" && "$codename" != "$source_release" ]]; then
            sed -e 's/^Types: deb$/Types: deb-src/' -e "/^Suites:/s/\b$codename\b/$source_release/g" "$s" \
                >"$work/parts/$source_release-$(basename "$s")"
        fi
    done
    if [[ -f /etc/apt/sources.list ]]; then
        sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >"$work/parts/legacy.list"
        if [[ -n "$codename" && "$codename" != "$source_release" ]]; then
            sed -n "s/^deb \(.*\)\b$codename\b/deb-src \1$source_release/p" /etc/apt/sources.list \
                >"$work/parts/$source_release-legacy.list"
        fi
    fi
    apto=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$work/parts"
          -o Dir::State::Lists="$work/lists" -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache=)
    apt-get -q "${apto[@]}" update >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; exit 1; }
    version=$(apt-cache "${apto[@]}" showsrc libuvc 2>/dev/null |
              sed -n "s/^Version: \(\([0-9]*:\)\?$upstream-.*\)/\1/p" | sort -V | tail -1)
    if [[ -z "$version" ]]; then
        echo "build-libuvc: the package archive offers no libuvc $upstream source" >&2
        exit 1
    fi
    # Only the upstream tarball: the Debian packaging patches concern the shared library and the
    # docs, which this build does not make.
    (cd "$work/dl" && apt-get -q "${apto[@]}" source --download-only --tar-only "libuvc=$version") \
        >>"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; exit 1; }
    if ! echo "$orig_sha256  $work/dl/$orig_name" | sha256sum -c --status; then
        echo "build-libuvc: $orig_name does not have the expected checksum" >&2
        exit 1
    fi
    mv "$work/dl/$orig_name" "$orig.$$"
    mv "$orig.$$" "$orig"
fi

echo "build-libuvc: building libuvc $upstream (static, $cflags) into $dest" >&2
mkdir "$work/src"
tar -xzf "$orig" -C "$work/src" --strip-components=1
(cd "$work/src" && patch -p1 --quiet --no-backup-if-mismatch <"$patch_file") ||
    { echo "build-libuvc: $patch_file does not apply to libuvc $upstream" >&2; exit 1; }

log=$work/build.log
{
    cmake -S "$work/src" -B "$work/build" -DCMAKE_INSTALL_PREFIX="$dest" "${cmake_flags[@]}" \
        ${toolchain:+"-DCMAKE_TOOLCHAIN_FILE=$toolchain"} -DCMAKE_C_COMPILER="$cc" &&
    cmake --build "$work/build" -j "$(nproc)" &&
    DESTDIR="$work/stage" cmake --install "$work/build"
} >"$log" 2>&1 || { tail -60 "$log" >&2; exit 1; }

# The installed files name $dest already (staged through DESTDIR); move them into place in one step.
staged=$work/stage$dest
cp "$patch_file" "$staged/ostrel-formats.patch"
{
    echo "libuvc $upstream ($orig_name, sha256 $orig_sha256)"
    echo "cflags: $cflags"
    printf '%s\n' "${cmake_flags[@]}"
    echo "compiler: $compiler ($target)"
    [[ -z "$toolchain" ]] || { echo "toolchain file $toolchain:"; cat "$toolchain"; }
} >"$staged/build-info.txt"
touch "$staged/.complete"
rm -rf "$dest"
mv "$staged" "$dest.$$"
mv -T "$dest.$$" "$dest"
echo "$dest"
