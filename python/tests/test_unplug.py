"""A camera pulled out while frames are taken, on the virtual camera g2 in a process of its own.

In a process of its own because under the virtual camera a stream stopped after an unplug can wait
forever once the same camera had been opened and closed before in the process (an emulation fault of
the umockdev front, not seen with the first handle; see the README's notes on the Python tests).
"""

from __future__ import annotations

import time

import pytest

import ostrel
from conftest import pattern_faults, wait_until

FIRST_FRAME = 30.0


def test_unplug_while_iterating_ends_the_loop(vcam):
    with ostrel.Camera(size=(640, 480)) as cam:
        taken = 0
        with pytest.raises(ostrel.CameraLostError) as caught:
            for _ in cam.frames(timeout=FIRST_FRAME):
                taken += 1
                if taken == 5:
                    vcam.send("unplug 1")  # the g2 the process started with
                    unplugged = time.monotonic()
                assert taken < 1000, "frames still come after the unplug"
        assert time.monotonic() - unplugged < 15
        assert caught.value.code == ostrel.RESULTS["E_NOT_FOUND"]
        assert "Ostrel G2 (vid_a547&pid_0001) was unplugged" in caught.value.message
    try:
        assert ostrel.cameras() == []
        with pytest.raises(ostrel.NotFoundError):
            ostrel.Camera()
    finally:
        vcam.replug(1)
    # Back in: it opens and streams again.
    assert wait_until(lambda: len(ostrel.cameras()) == 1)
    with ostrel.Camera(size=(640, 480)) as cam:
        assert not pattern_faults(cam.frame(timeout=FIRST_FRAME), "bgr")
