#!/usr/bin/env bash
# The main job on this machine: the library at work, with its support trace switched on.
set -euo pipefail
build=${1:-build}
out=$(mktemp -d /tmp/ostrel-demo.XXXXXX)
cp "$build/lib/libostrel.so" "$out/"
: > "$out/libostrel.log"   # the trace switch: a file named after the library
echo "libostrel version: $("$build/tests/lib/trace_probe" "$out/libostrel.so")"
echo "trace written to $out/libostrel.log:"
sed 's/^/  /' "$out/libostrel.log"
