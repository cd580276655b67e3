"""Shared helpers of the package's tests.

The camera tests run inside ``ostrel-vcam --camera g2 --control FIFO``: the virtual cameras live in
this process, and lines written to the FIFO plug and unplug them (see vcam/README.md).
"""

from __future__ import annotations

import os
import time
from typing import Callable

import numpy as np
import pytest

# Top half: eight bars, left to right, as (red, green, blue); bottom half: a grey ramp.
BARS_RGB = [(255, 255, 255), (255, 255, 0), (0, 255, 255), (0, 255, 0),
            (255, 0, 255), (255, 0, 0), (0, 0, 255), (0, 0, 0)]
# Compressed formats blur the bars' edges and shift colours a little: sample bar centres, loosely.
TOLERANCE = 40


def pattern_faults(frame: np.ndarray, layout: str) -> list:
    """Where frame (top-down, channels in layout order) differs from the virtual camera's picture."""
    height, width = frame.shape[:2]
    order = {"r": 0, "g": 1, "b": 2}
    picks = [order[c] for c in layout[:3]]  # channel i of the frame holds colour picks[i]
    faults = []

    def compare(x: int, y: int, rgb) -> None:
        got = frame[y, x, :3].astype(int)
        want = np.array([rgb[p] for p in picks])
        if np.abs(got - want).max() > TOLERANCE:
            faults.append(f"({x},{y}): {got.tolist()}, expected {want.tolist()} in {layout}")

    for i, rgb in enumerate(BARS_RGB):
        x = (2 * i + 1) * width // 16
        for y in (height // 8, height // 4, height * 3 // 8):
            compare(x, y, rgb)
    y = height // 2 + 2  # just below the middle the moving block never covers the ramp
    for x in (2, width // 4, width // 2, width * 3 // 4, width - 3):
        grey = x * 255 // (width - 1)
        compare(x, y, (grey, grey, grey))
    if frame.shape[2] == 4 and not (frame[:, :, 3] == 255).all():
        faults.append("alpha is not 255 everywhere")
    return faults


def wait_until(condition: Callable[[], bool], seconds: float = 30.0, step: float = 0.05) -> bool:
    """Polls condition until it holds or the (generous) limit passes."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(step)
    return condition()


class VirtualCameras:
    """The FIFO of ostrel-vcam's --control option. Cameras are numbered in plugging order, unplugged
    ones included, for the whole process."""

    def __init__(self, fifo: str, plugged: int):
        self.fifo = fifo
        self.plugged = plugged

    def send(self, line: str) -> None:
        with open(self.fifo, "w") as f:
            f.write(line + "\n")

    def plug(self, spec: str) -> int:
        """Attaches another camera; returns its number for unplug and replug."""
        self.send(f"plug {spec}")
        self.plugged += 1
        return self.plugged

    def replug(self, number: int) -> int:
        """Plugs camera number back in; it comes back under a new number, which this returns."""
        self.send(f"replug {number}")
        self.plugged += 1
        return self.plugged


_cameras = None


@pytest.fixture
def vcam() -> VirtualCameras:
    global _cameras
    fifo = os.environ.get("OSTREL_VCAM_CONTROL")
    if not fifo:
        pytest.skip("needs ostrel-vcam with --control")
    if _cameras is None:
        _cameras = VirtualCameras(fifo, len(os.environ.get("OSTREL_VCAM_CAMERAS", "g2").split(";")))
    return _cameras
