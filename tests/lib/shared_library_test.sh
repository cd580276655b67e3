#!/usr/bin/env bash
# The shipped library as an application sees it: exports, the trace switch beside it, installation.
set -euo pipefail
# The build names its C compiler, the processor the library is for (as its trace writes it) and, when
# cross-compiling, its toolchain file: the host's shell and compiler may be of another processor.
lib=$1 probe=$2 source_dir=$3 build_dir=$4 cc=$5 arch=$6 toolchain=$7
app_flags=${8:-}  # the sanitizer build's apps need its runtime
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Exactly the twelve functions are exported.
exports=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TW]$/ {print $3}' | sort | tr '\n' ' ')
expected="Ostrel_HotPlug Ostrel_close Ostrel_enum Ostrel_get Ostrel_open Ostrel_pull Ostrel_put Ostrel_range Ostrel_record Ostrel_start Ostrel_stop Ostrel_version "
[ "$exports" = "$expected" ] || fail "exports: $exports"
objdump -p "$lib" | grep 'SONAME *libostrel.so.1' >/dev/null || fail "soname"

# No switch file: nothing is created.
cp "$lib" "$work/libostrel.so"
"$probe" "$work/libostrel.so" >/dev/null || fail "probe without trace"
[ ! -e "$work/libostrel.log" ] || fail "log created without its switch file"
[ "$(ls "$work")" = "libostrel.so" ] || fail "stray files: $(ls "$work")"

# An existing (even non-empty) switch file is truncated and gets the start-up lines, then the calls.
echo "old content" > "$work/libostrel.log"
"$probe" "$work/libostrel.so" >/dev/null || fail "probe with trace"
log="$work/libostrel.log"
grep -q "old content" "$log" && fail "log not truncated"
mapfile -t msgs < <(sed -E 's/^\[[0-9]{4}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}\]\[[0-9]+\]//' "$log")
[ "${msgs[0]}" = "sdk: libostrel.so, 1.33015.20261024, 03:12:28" ] || fail "first line: ${msgs[0]}"
[[ "${msgs[1]}" == "exe: $(basename "$probe")" ]] || fail "exe line: ${msgs[1]}"
[[ "$(printf '%s\n' "${msgs[@]}" | grep -c '^arch: ')" = 1 ]] || fail "arch line"
grep -q "arch: $arch\$" "$log" || fail "arch line names another processor than the build's $arch"
[ "${msgs[-1]}" = "Ostrel_put: id = 17, val = 5" ] || fail "last line: ${msgs[-1]}"
grep -qE '^\[[0-9]{4}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}\]\[[0-9]+\]mem: ' "$log" || fail "line format"

# Installed tree: headers, pkg-config, CMake package, versioned link.
cmake --install "$build_dir" --prefix "$work/prefix" >/dev/null
libdir=$(ls -d "$work"/prefix/lib*/ | head -1)
[ -L "$libdir/libostrel.so.1" ] || fail "libostrel.so.1 link"
cat > "$work/app.c" <<'C'
#include <ostrel.h>
#include <stdio.h>
int main(void) { OstrelDevice d[OSTREL_MAX]; (void)d; puts(Ostrel_version()); return 0; }
C
PKG_CONFIG_PATH="$libdir/pkgconfig" "$cc" -std=c99 -Wall -Werror $app_flags "$work/app.c" -o "$work/app-pc" \
  $(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --cflags --libs ostrel)
objdump -p "$work/app-pc" | grep 'NEEDED *libostrel.so.1' >/dev/null || fail "app does not need libostrel.so.1"
[ "$(LD_LIBRARY_PATH="$libdir" "$work/app-pc")" = "1.33015.20261024" ] || fail "pkg-config app"
mkdir -p "$work/cm"
cat > "$work/cm/CMakeLists.txt" <<'CM'
cmake_minimum_required(VERSION 3.16)
project(app C)
find_package(ostrel REQUIRED)
add_executable(app ../app.c)
target_link_libraries(app PRIVATE ostrel::ostrel)
CM
cmake -S "$work/cm" -B "$work/cm/build" -DCMAKE_PREFIX_PATH="$work/prefix" -DCMAKE_C_FLAGS="$app_flags" \
  -DCMAKE_C_COMPILER="$cc" ${toolchain:+-DCMAKE_TOOLCHAIN_FILE="$toolchain"} >/dev/null
cmake --build "$work/cm/build" >/dev/null
[ "$(LD_LIBRARY_PATH="$libdir" "$work/cm/build/app")" = "1.33015.20261024" ] || fail "find_package app"
echo "shared library checks passed"
