"""Ostrel cameras from Python: frames as NumPy arrays, controls, recording and hot plug.

A thin layer over libostrel.so.1 (include/ostrel.h)::

    import ostrel

    with ostrel.Camera() as cam:            # first camera, 1280x720 MJPEG, BGR
        frame = cam.frame()                 # numpy.ndarray (720, 1280, 3) uint8, top row first
        cam.controls.brightness = 40

The library is found by the dynamic loader as for any program linked against it (its standard
directories, ``LD_LIBRARY_PATH``, or the installed prefix's library directory).
"""

from ._camera import LAYOUTS, Camera, CameraInfo, cameras, fourcc_text
from ._constants import CONTROLS, EVENT_IMAGE, MAX, RESULTS, VERSION
from ._controls import Controls, Range, control_id, control_label, control_names
from ._errors import (
    AccessDeniedError,
    BusyError,
    CameraLostError,
    DiskFullError,
    InvalidArgumentError,
    NotFoundError,
    NotSupportedError,
    OstrelError,
    OutOfMemoryError,
    TimeoutError,
    WrongStateError,
    result_name,
)
from ._ostrel import version as _library_version
from ._watch import Watch, watch

__version__ = VERSION


def library_version() -> str:
    """The loaded libostrel's version text (``Ostrel_version``)."""
    return _library_version()


__all__ = [
    "AccessDeniedError",
    "BusyError",
    "CONTROLS",
    "Camera",
    "CameraInfo",
    "CameraLostError",
    "Controls",
    "DiskFullError",
    "EVENT_IMAGE",
    "InvalidArgumentError",
    "LAYOUTS",
    "MAX",
    "NotFoundError",
    "NotSupportedError",
    "OstrelError",
    "OutOfMemoryError",
    "RESULTS",
    "Range",
    "TimeoutError",
    "Watch",
    "WrongStateError",
    "cameras",
    "control_id",
    "control_label",
    "control_names",
    "fourcc_text",
    "library_version",
    "result_name",
    "watch",
]
