#!/usr/bin/env bash
# Fuzzes the stream parsers with libFuzzer: builds the targets with clang in FUZZ_BUILD, writes a seed
# corpus from the virtual camera's clips and runs each target for FUZZ_SECONDS (60 by default). A
# target's corpus grows in FUZZ_BUILD/corpus/<codec>; an input that fails lands in
# FUZZ_BUILD/artifacts/<codec>/ (copy it into tests/fuzz/regressions/<codec>/ with the fix, so every
# build replays it).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD:-$root/build-fuzz}
seconds=${FUZZ_SECONDS:-60}

bash "$root/scripts/install-deps.sh"
bash "$root/scripts/install-deps-fuzz.sh"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTREL_FUZZ=ON \
  -DOSTREL_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target h264_continuity_fuzzer hevc_continuity_fuzzer continuity_fuzz_seed_writer \
  >"$build/build.log" 2>&1 || { tail -40 "$build/build.log"; exit 1; }
seeds=$build/seeds
"$build/tests/fuzz/continuity_fuzz_seed_writer" "$seeds"

status=0
for codec in h264 hevc; do
  target=$([ $codec = h264 ] && echo h264_continuity_fuzzer || echo hevc_continuity_fuzzer)
  mkdir -p "$build/corpus/$codec" "$build/artifacts/$codec"
  echo "== fuzz: $target for $seconds s"
  "$build/tests/fuzz/$target" -max_total_time="$seconds" -max_len=65536 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$codec/" "$build/corpus/$codec" "$seeds/$codec" \
    "$root/tests/fuzz/regressions/$codec" 2>"$build/$codec.log" || { status=1; tail -40 "$build/$codec.log"; }
  grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb" "$build/$codec.log" || true
done
exit $status
