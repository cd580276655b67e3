"""The package on the virtual camera g2 (1920x1080, 1280x720, 640x480; MJPG, H264, H265, NV12, YUY2).

Run inside ``ostrel-vcam --camera g2 --control FIFO``.
"""

from __future__ import annotations

import os
import shutil
import subprocess
import threading
import time

import numpy as np
import pytest

import ostrel
from conftest import pattern_faults, wait_until

G2 = "vid_a547&pid_0001"
FIRST_FRAME = 30.0  # seconds: a stream's first frame, generous for a loaded machine and ASan


def test_cameras_lists_g2_with_its_lists():
    assert ostrel.cameras() == [
        ostrel.CameraInfo(
            "Ostrel G2", G2, ((1920, 1080), (1280, 720), (640, 480)), ("MJPG", "H264", "H265", "NV12", "YUY2")
        )
    ]


def test_defaults():
    with ostrel.Camera() as cam:
        assert (cam.name, cam.id) == ("Ostrel G2", G2)
        assert (cam.size, cam.codec, cam.layout) == ((1280, 720), "MJPG", "bgr")
        frame = cam.frame(timeout=FIRST_FRAME)
        assert (frame.shape, frame.dtype) == ((720, 1280, 3), np.uint8)
        assert not pattern_faults(frame, "bgr")
    assert cam.closed


@pytest.mark.parametrize(
    "size, codec, layout",
    [
        ((640, 480), "mjpg", "bgr"),
        ("640x480", "MJPG", "rgb"),
        ((640, 480), "h264", "bgra"),
        ((1280, 720), "nv12", "rgba"),
        ((640, 480), "h265", "RGB"),
    ],
)
def test_frames_are_the_test_picture(size, codec, layout):
    with ostrel.Camera(G2, size=size, codec=codec, layout=layout) as cam:
        channels = len(layout)
        for _, frame in zip(range(3), cam.frames(timeout=FIRST_FRAME)):
            width, height = cam.size
            assert (frame.shape, frame.dtype) == ((height, width, channels), np.uint8)
            faults = pattern_faults(frame, layout.lower())
            assert not faults, faults
            # The library's one copy, shown top-down without a second one.
            assert frame.base is not None and frame.strides[0] < 0


def test_odd_width_rows_without_padding(vcam):
    # 641 pixels of 3 bytes make 1923 bytes, padded to 1924 in the library's rows.
    number = vcam.plug("g2:pid=0002,width=641")
    try:
        assert wait_until(lambda: any(c.id == "vid_a547&pid_0002" for c in ostrel.cameras()))
        with ostrel.Camera("vid_a547&pid_0002", size=(641, 1080)) as cam:
            frame = cam.frame(timeout=FIRST_FRAME)
            assert frame.shape == (1080, 641, 3)
            assert not pattern_faults(frame, "bgr")
    finally:
        vcam.send(f"unplug {number}")
        assert wait_until(lambda: len(ostrel.cameras()) == 1)


@pytest.mark.parametrize(
    "options, error, words",
    [
        (dict(size=(800, 600)), ostrel.InvalidArgumentError, "offers no 800x600; its sizes are 1920x1080, 1280x720, 640x480"),
        (dict(size="big"), ostrel.InvalidArgumentError, "a size is (width, height)"),
        (dict(codec="vp8"), ostrel.InvalidArgumentError, "its codecs are MJPG, H264, H265, NV12, YUY2"),
        (dict(layout="yuv"), ostrel.InvalidArgumentError, "layout 'yuv' is none of bgr, bgra, rgb, rgba"),
        (dict(id="vid_dead&pid_beef"), ostrel.NotFoundError, None),
        (dict(id="Ostrel G9"), ostrel.NotFoundError, "no camera 'Ostrel G9' is attached"),
        (dict(id=1), ostrel.NotFoundError, "no camera 1 is attached"),
    ],
)
def test_refused_options_leave_the_camera_free(options, error, words):
    with pytest.raises(error) as caught:
        ostrel.Camera(**options)
    if words:
        assert words in caught.value.message
    with ostrel.Camera(id=0):  # the first camera by its index: not held by the failed attempt
        pass


def test_a_camera_open_twice_is_busy():
    with ostrel.Camera(G2) as cam:
        with pytest.raises(ostrel.BusyError) as caught:
            ostrel.Camera("Ostrel G2")
        assert caught.value.code == ostrel.RESULTS["E_BUSY"]
        # Listing does not need to open a camera this process holds.
        assert ostrel.cameras()[0].sizes == cam.sizes


def test_controls_by_name_attribute_and_number():
    with ostrel.Camera() as cam:
        low, high, default = cam.controls.range("brightness")
        assert low <= default <= high
        value = low if default != low else high
        cam.controls["brightness"] = value
        assert cam.controls.brightness == value
        assert cam.controls[26] == value
        cam.controls.BRIGHTNESS = default
        assert cam.controls["ostrel_brightness"] == default
        assert cam.controls.range(26) == (low, high, default)
        # Library settings and list entries through the same names as the tool's.
        assert cam.controls["width+2"] == 640 and cam.controls.height == 1080
        assert cam.controls.range("res") == (0, 3, 0)
        assert "hflip" in dir(cam.controls)


@pytest.mark.parametrize(
    "action, error",
    [
        (lambda c: c.controls.focus_pos, ostrel.NotSupportedError),  # g2 has no focus module
        (lambda c: c.controls.__setitem__("width", 5), ostrel.NotSupportedError),
        (lambda c: c.controls.__setitem__("res", 3), ostrel.InvalidArgumentError),
        (lambda c: c.controls.__setitem__("brightness", 1 << 33), ostrel.InvalidArgumentError),
        (lambda c: c.controls.range("width+1"), ostrel.NotSupportedError),
        (lambda c: c.controls.exposure, AttributeError),
        (lambda c: c.controls["exposure"], ostrel.InvalidArgumentError),
    ],
)
def test_control_errors(action, error):
    with ostrel.Camera() as cam:
        with pytest.raises(error):
            action(cam)


def test_stream_settings_are_fixed_while_streaming():
    with ostrel.Camera(size=(640, 480)) as cam:
        cam.frame(timeout=FIRST_FRAME)
        with pytest.raises(ostrel.WrongStateError) as caught:
            cam.controls.pixfmt = 1
        assert "set pixfmt (254) to 1" in caught.value.message
        # Frames keep the layout the stream started with.
        assert cam.frame(timeout=FIRST_FRAME).shape == (480, 640, 3)
        cam.stop()
        cam.controls.pixfmt = 1
        assert cam.frame(timeout=FIRST_FRAME).shape == (480, 640, 4)


def test_skipped_counts_frames_not_taken():
    with ostrel.Camera(size=(640, 480)) as cam:
        cam.start()
        # Nobody takes frames: the library's queue fills and it counts what it leaves out.
        assert wait_until(lambda: cam.skipped > 0)
        assert cam.lost == 0
        assert not pattern_faults(cam.frame(timeout=FIRST_FRAME), "bgr")


def test_no_frame_in_time_says_why():
    with ostrel.Camera(size=(640, 480), codec="yuy2") as cam:
        started = time.monotonic()
        with pytest.raises(ostrel.TimeoutError) as caught:
            cam.frame(timeout=0.5)
        assert time.monotonic() - started < 10
        assert "no frame from Ostrel G2 within 0.5 s (640x480 YUY2)" in caught.value.message
        assert "MJPG, H264, H265 and NV12" in caught.value.message


def test_close_from_another_thread_ends_a_wait():
    cam = ostrel.Camera(size=(640, 480), codec="yuy2")  # streams, but no frame ever comes
    outcome = []

    def wait_for_frame():
        try:
            cam.frame(timeout=None)
        except Exception as e:  # noqa: BLE001 - the test looks at what ended the wait
            outcome.append(e)

    cam.start()
    waiter = threading.Thread(target=wait_for_frame)
    waiter.start()
    time.sleep(0.2)
    cam.close()
    waiter.join(30)
    assert not waiter.is_alive()
    assert len(outcome) == 1 and isinstance(outcome[0], ostrel.WrongStateError)
    with pytest.raises(ostrel.WrongStateError):
        cam.frame()


def ffprobe_frames(path: str) -> int:
    result = subprocess.run(
        ["ffprobe", "-v", "error", "-count_packets", "-select_streams", "v:0",
         "-show_entries", "stream=codec_name,nb_read_packets", "-of", "csv=p=0", path],
        capture_output=True, text=True, check=True,
        env={k: v for k, v in os.environ.items() if k != "LD_PRELOAD"},
    )
    codec, packets = result.stdout.strip().split(",")
    assert codec == "mjpeg", result.stdout
    return int(packets)


def test_recording(tmp_path):
    path = tmp_path / "clip.mkv"
    with ostrel.Camera(size=(640, 480)) as cam:
        cam.record(path)
        assert cam.recording == str(path)
        with pytest.raises(ostrel.BusyError):
            cam.record(tmp_path / "second.mkv")
        taken = 0
        for _ in cam.frames(timeout=FIRST_FRAME):
            taken += 1
            if taken == 10:
                break
        cam.stop_recording()
        assert cam.recording is None
        assert cam.frame(timeout=FIRST_FRAME) is not None  # streaming goes on
    if shutil.which("ffprobe"):
        # Asked for before the stream started, the recording holds every frame taken from it.
        assert ffprobe_frames(str(path)) >= taken
    else:
        assert path.stat().st_size > 0


@pytest.mark.parametrize(
    "name, error",
    [
        ("missing/clip.mp4", ostrel.NotFoundError),
        ("clip.xyz", ostrel.InvalidArgumentError),  # no container for the extension
        ("clip.flv", ostrel.NotSupportedError),  # a container that cannot hold MJPEG
    ],
)
def test_recording_failures_are_raised(tmp_path, name, error):
    with ostrel.Camera(size=(640, 480)) as cam:
        # Raised when asked, or at the latest when the recording ends.
        with pytest.raises(error):
            cam.record(tmp_path / name)
            wait_until(lambda: cam.skipped > 0 or cam.lost > 0, seconds=5)
            cam.stop_recording()
    assert not (tmp_path / name).exists()
