#!/usr/bin/env python3
"""avi_check.py FOLDER: the AVI the filter recorded under Wine (FOLDER/capture.avi), read back with this
machine's FFmpeg: a frame count within the bounds the recording wrote (FOLDER/capture.count, "least
most"), 640 x 480 raw RGB, and the virtual camera's test picture the right way up in the frames checked."""
import subprocess
import sys
from pathlib import Path

BARS = [(255, 255, 255), (255, 255, 0), (0, 255, 255), (0, 255, 0),
        (255, 0, 255), (255, 0, 0), (0, 0, 255), (0, 0, 0)]
WIDTH, HEIGHT = 640, 480


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def main():
    folder = Path(sys.argv[1])
    avi = folder / "capture.avi"
    if not avi.exists():
        fail(f"{avi} is missing (the filter_test graph did not record)")
    least, most = (int(n) for n in (folder / "capture.count").read_text().split())

    probe = subprocess.run(
        ["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
         "-show_entries", "stream=codec_name,width,height,nb_read_frames", "-of", "default=nw=1", str(avi)],
        capture_output=True, text=True, check=True).stdout
    fields = dict(line.split("=", 1) for line in probe.split())
    print(f"{avi}: {fields}, expected {least} to {most} frames")
    if fields.get("codec_name") != "rawvideo":
        fail(f"codec {fields.get('codec_name')}, expected rawvideo")
    if (int(fields["width"]), int(fields["height"])) != (WIDTH, HEIGHT):
        fail(f"size {fields['width']} x {fields['height']}")
    if not least <= int(fields["nb_read_frames"]) <= most:
        fail(f"{fields['nb_read_frames']} frames in the file")

    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", str(avi), "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                         capture_output=True, check=True).stdout
    frame_bytes = WIDTH * HEIGHT * 3
    frames = len(raw) // frame_bytes
    if frames != int(fields["nb_read_frames"]):
        fail(f"{frames} frames decoded")
    for index in (0, frames // 2, frames - 1):
        frame = raw[index * frame_bytes:(index + 1) * frame_bytes]

        def pixel(x, y):
            offset = (y * WIDTH + x) * 3
            return tuple(frame[offset:offset + 3])

        for bar, want in enumerate(BARS):
            got = pixel((2 * bar + 1) * WIDTH // 16, 2)
            if max(abs(g - w) for g, w in zip(got, want)) > 40:
                fail(f"frame {index}: bar {bar} at the top is {got}, expected {want}")
        if pixel(1, HEIGHT * 3 // 4)[1] > 40 or pixel(WIDTH - 2, HEIGHT * 3 // 4)[1] < 215:
            fail(f"frame {index}: the grey ramp is not in the lower half")
    print("ok")


main()
