#!/usr/bin/env bash
# make bench: the frame path against bare FFmpeg (in-process, real payloads of the virtual camera), then
# one stream through the virtual camera and the public C interface, and the same stream into a Python
# loop of the ostrel package (CPU per frame against the C callback's).
#   usage: scripts/bench.sh [BUILD_DIR] [frame_path_bench options, e.g. --rounds 15 --only NV12]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-build}
shift || true
case $build in /*) ;; *) build=$root/$build ;; esac

# Configuring again picks up bench/ in a tree configured before it existed; the cache keeps the rest.
cmake -S "$root" -B "$build" >/dev/null
if ! grep -q '^OSTREL_BENCH:BOOL=ON' "$build/CMakeCache.txt"; then
  echo "bench.sh: $build is configured with OSTREL_BENCH=OFF" >&2
  exit 1
fi
cmake --build "$build" --target frame_path_bench stream_e2e -j "$(nproc)" >/dev/null

echo "== Frame path (in-process) =="
"$build/bench/frame_path_bench" "$@"

echo
echo "== Stream through the virtual camera: g2, MJPEG 1920x1080, 30 frames/s, 10 s, callback mode =="
wrapper=$build/tools/vcam/ostrel-vcam
if [[ ! -x $wrapper ]]; then
  if ! cmake --build "$build" --target ostrel-vcam -j "$(nproc)" >/dev/null 2>&1 || [[ ! -x $wrapper ]]; then
    echo "skipped: the ostrel-vcam wrapper is not available in $build"
    exit 0
  fi
fi
seconds=10 fps=30
log=$(mktemp /tmp/ostrel-bench.XXXXXX)
trap 'rm -f "$log"' EXIT
if ! result=$(OSTREL_VCAM_REPORT=1 "$wrapper" --camera "g2:format=MJPG:1920x1080,fps=$fps" -- \
              "$build/bench/stream_e2e" "$seconds" 1920 1080 MJPG 2>"$log"); then
  echo "stream failed:"
  sed 's/^/  /' "$log"
  exit 1
fi
field() { sed -n "s/.*\b$1=\([^ ]*\).*/\1/p" <<<"$result"; }
delivered=$(field delivered)
ran=$(field seconds)
# The camera's own count, when the wrapper reports one; else what 30 frames/s over the run amounts to.
sent=$(sed -n 's/.*frames sent[ =:]*\([0-9][0-9]*\).*/\1/p' "$log" | tail -1)
if [[ -n $sent ]]; then
  sent_text="$sent (reported by the virtual camera)"
  goal_base=$sent
else
  goal_base=$(awk -v s="$ran" -v f="$fps" 'BEGIN { printf "%d", s * f }')
  sent_text="~$goal_base (nominal: $fps frames/s x ${ran} s; the wrapper does not report its count)"
fi
printf '  frames sent                      %s\n' "$sent_text"
printf '  frames delivered                 %s  (goal: all%s)\n' "$delivered" \
  "$(awk -v d="$delivered" -v s="$goal_base" 'BEGIN { if (d + 1 >= s) print ": met"; else print ": MISSED" }')"
printf '  CPU per delivered frame, process %s ms  (includes the emulated camera and USB in this process)\n' \
  "$(field process_cpu_ms_per_frame)"
printf '  CPU per frame, delivery thread   %s ms  (decoding, conversion and callback)\n' \
  "$(field delivery_thread_cpu_ms_per_frame)"
printf '  payloads lost / skipped          %s / %s  (the library'"'"'s own counts)\n' "$(field lost)" "$(field skipped)"
allocs_met() { awk -v a="$1" 'BEGIN { if (a == "n/a") print "not measured"; else if (a + 0 == 0) print "met"; else print "MISSED" }'; }
payload_allocs=$(field payload_thread_allocs_per_frame)
picture_allocs=$(field picture_thread_allocs_per_frame)
printf '  heap allocations per frame, steady state\n'
printf '    USB side: libuvc hand-over, queue    %s  (goal: 0: %s)\n' "$payload_allocs" "$(allocs_met "$payload_allocs")"
printf '    picture thread: decode and convert   %s  (FFmpeg'"'"'s own; ours beyond it: see the frame path above)\n' \
  "$picture_allocs"

# The same stream through ostrel.ax under Wine, in this run so both figures share the machine's load.
windows_bench() {
  echo
  echo "== The same stream through ostrel.ax under Wine: g2, MJPEG 1920x1080, 30 frames/s, 10 s, Null Renderer =="
  local win_build=${OSTREL_WIN_BUILD:-$root/build-win} win_result linux_ms win_ms
  if [[ ! -f $win_build/CMakeCache.txt ]]; then
    echo "skipped: no Windows build in $win_build (make test-win makes one)"
    return 0
  fi
  if ! cmake --build "$win_build" --target ostrel_filter_bench -j "$(nproc)" >"$log" 2>&1; then
    echo "skipped: the Windows benchmark does not build:"
    tail -20 "$log" | sed 's/^/  /'
    return 0
  fi
  if ! win_result=$(cd "$win_build/bin" && bash "$root/scripts/win/wine-session.sh" "$win_build" \
                    /usr/lib/wine/wine64 ./ostrel_filter_bench.exe "$seconds" 2>"$log" | tr -d '\r' | grep 'delivered='); then
    echo "stream failed:"
    sed 's/^/  /' "$log"
    return 1
  fi
  win_field() { sed -n "s/.*\b$1=\([^ ]*\).*/\1/p" <<<"$win_result"; }
  linux_ms=$(field delivery_thread_cpu_ms_per_frame)
  win_ms=$(win_field delivery_thread_cpu_ms_per_frame)
  printf '  frames delivered                 %s\n' "$(win_field delivered)"
  printf '  CPU per frame, pin thread        %s ms  (taking the sample, decoding, converting, delivering)\n' "$win_ms"
  printf '  CPU per delivered frame, process %s ms  (includes the virtual camera and Wine'"'"'s filters)\n' \
    "$(win_field process_cpu_ms_per_frame)"
  printf '  against the library              %s\n' "$(awk -v w="$win_ms" -v l="$linux_ms" 'BEGIN {
    if (l <= 0) { print "n/a"; exit }
    r = w / l; printf "%.2fx the delivery thread'"'"'s %s ms (goal: within 1.1x: %s)", r, l, (r <= 1.1 ? "met" : "MISSED") }')"
}
windows_bench || exit 1

echo
echo "== The same stream into a Python loop (ostrel package, NumPy frames) =="
c_cpu=$(field process_cpu_ms_per_frame)
python=/usr/bin/python3
if ! cmake --build "$build" --target ostrel_python -j "$(nproc)" >/dev/null 2>&1 || \
   ! PYTHONPATH=$build/python "$python" -c "import ostrel" 2>/dev/null; then
  echo "skipped: the Python package is not built in $build (python3-dev and python3-numpy needed)"
  exit 0
fi
if ! result=$(PYTHONPATH=$build/python OSTREL_VCAM_REPORT=1 "$wrapper" --camera "g2:format=MJPG:1920x1080,fps=$fps" -- \
              "$python" "$root/bench/python_loop.py" "$seconds" 1920 1080 MJPG 2>"$log"); then
  echo "stream failed:"
  sed 's/^/  /' "$log"
  exit 1
fi
sent=$(sed -n 's/.*frames sent[ =:]*\([0-9][0-9]*\).*/\1/p' "$log" | tail -1)
delivered=$(field delivered)
py_cpu=$(field process_cpu_ms_per_frame)
printf '  frames sent / delivered          %s / %s  (goal: all%s)\n' "${sent:-?}" "$delivered" \
  "$(awk -v d="$delivered" -v s="${sent:-0}" 'BEGIN { if (s == 0) print ", not measured"; else if (d + 1 >= s) print ": met"; else print ": MISSED" }')"
printf '  CPU per delivered frame, process %s ms  (C callback above: %s ms)\n' "$py_cpu" "$c_cpu"
printf '  ratio Python loop / C callback   %s  (goal: at most 1.15: %s)\n' \
  "$(awk -v p="$py_cpu" -v c="$c_cpu" 'BEGIN { printf "%.3f", p / c }')" \
  "$(awk -v p="$py_cpu" -v c="$c_cpu" 'BEGIN { if (p <= 1.15 * c) print "met"; else print "MISSED" }')"
printf '  payloads lost / skipped          %s / %s  (the library'"'"'s own counts)\n' "$(field lost)" "$(field skipped)"
