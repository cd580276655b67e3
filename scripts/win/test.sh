#!/usr/bin/env bash
# Builds and tests the Windows half: installs what is missing, cross-builds FFmpeg and libjpeg-turbo once
# (cached outside the clone), builds win/ into build-win/ and runs its tests under Wine (all but the
# slow set, label "slow"). Exit status 0 means all passed.
#   OSTREL_WIN_BUILD   build folder (default: build-win at the repository root)
#   OSTREL_WIN_CACHE   FFmpeg and libjpeg-turbo cache (default: /var/cache/ostrel-win)
#   OSTREL_WIN_BUILD_ONLY=1  build the deliverables and stop (make msi)
#   OSTREL_NATIVE_BUILD  a configured native build tree (e.g. build/ after `make build`) whose
#                      ostrel_vcam_clip target makes the decoder tests' clips; by default a private
#                      tree of that tool alone in BUILD/native, so no other build tree is touched
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${OSTREL_WIN_BUILD:-$root/build-win}
jobs=$(nproc)

step() { echo "== win: $* ($SECONDS s)"; }

step "dependencies"
bash "$root/scripts/win/install-deps.sh"
# The payload tool is native: it encodes the decoder tests' clips with this machine's FFmpeg.
bash "$root/scripts/install-deps.sh"

step "FFmpeg"
ffmpeg=$(bash "$root/scripts/win/ffmpeg.sh" | tail -1)
step "libjpeg-turbo"
turbojpeg=$(bash "$root/scripts/win/libjpeg-turbo.sh" | tail -1)

step "payload tool"
mkdir -p "$build"
native=${OSTREL_NATIVE_BUILD:-}
if [[ -z $native ]]; then
    native=$build/native
    [[ -f $native/CMakeCache.txt ]] ||
        cmake -S "$root/scripts/win/clip_tool" -B "$native" -DCMAKE_BUILD_TYPE=Release >"$build/native.log" 2>&1 ||
        { cat "$build/native.log"; exit 1; }
fi
cmake --build "$native" --target ostrel_vcam_clip -j"$jobs" >"$build/native.log" 2>&1 ||
    { tail -40 "$build/native.log"; exit 1; }
clip_tool=$(find "$native" -name ostrel-vcam-clip -type f -perm -u+x -print -quit)
[[ -n $clip_tool ]] || { echo "win: no ostrel-vcam-clip in $native" >&2; exit 1; }

step "configure and build"
generator=()
command -v ninja >/dev/null && [[ ! -f $build/Makefile ]] && generator=(-G Ninja)
cmake -S "$root/win" -B "$build" "${generator[@]}" -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release \
    -DOSTREL_FFMPEG_PREFIX="$ffmpeg" \
    -DOSTREL_TURBOJPEG_PREFIX="$turbojpeg" \
    -DOSTREL_VCAM_CLIP="$clip_tool" >"$build/configure.log" 2>&1 ||
    { cat "$build/configure.log"; exit 1; }
cmake --build "$build" -j"$jobs" >"$build/build.log" 2>&1 || { tail -80 "$build/build.log"; exit 1; }
# Warnings do not stop the build but must be seen.
grep -A4 -i 'warning:' "$build/build.log" || true

# `make msi` wants the deliverables only.
[[ ${OSTREL_WIN_BUILD_ONLY:-} == 1 ]] && { step "built"; exit 0; }

step "tests under Wine"
rm -rf "$build/screenshots"
bash "$root/scripts/win/wine-session.sh" "$build" \
    ctest --test-dir "$build" --output-on-failure -j"$jobs" -LE slow

# The installer installs into its prefix, so it gets a session (and a prefix) of its own.
step "installer under Wine"
bash "$root/scripts/win/wine-session.sh" "$build/installer-session" \
    bash "$root/tests/win/installer/installer_test.sh" "$build"
step "done"
