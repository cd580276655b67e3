"""A Python loop taking every frame of the first camera as a NumPy array; the counterpart of
stream_e2e's C callback. Meant to run under ostrel-vcam with the package on PYTHONPATH.

    python_loop.py [SECONDS] [WIDTH HEIGHT [CODEC]]   (default 10 s, 1920 1080 MJPG)

Prints one line of key=value pairs in stream_e2e's terms: process CPU from just before the start to
just after the stop, per delivered frame (the emulated camera and USB run in this process too).
"""

import sys
import time

import ostrel

seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 10.0
width, height = (int(sys.argv[2]), int(sys.argv[3])) if len(sys.argv) > 3 else (1920, 1080)
codec = sys.argv[4] if len(sys.argv) > 4 else "MJPG"

with ostrel.Camera(size=(width, height), codec=codec) as cam:
    delivered = 0
    checksum = 0
    cpu_start, wall_start = time.process_time(), time.monotonic()
    for frame in cam.frames(timeout=10):
        delivered += 1
        checksum += int(frame[0, 0, 0])  # touch the frame as an application would
        if time.monotonic() - wall_start >= seconds:
            break
    cam.stop()
    cpu, wall = time.process_time() - cpu_start, time.monotonic() - wall_start
    print(
        f"size={width}x{height} format={codec} seconds={wall:.2f} delivered={delivered} "
        f"process_cpu_ms_per_frame={cpu * 1e3 / max(delivered, 1):.3f} lost={cam.lost} skipped={cam.skipped}"
    )
