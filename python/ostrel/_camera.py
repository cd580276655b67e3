"""Cameras: listing them, opening one, frames as NumPy arrays, recording."""

from __future__ import annotations

import os
import threading
import time
import weakref
from dataclasses import dataclass
from typing import Dict, Iterator, List, Optional, Sequence, Tuple, Union

import numpy as np

from . import _ostrel
from ._constants import CONTROLS, RESULTS
from ._controls import Controls
from ._errors import (
    BusyError,
    CameraLostError,
    InvalidArgumentError,
    NotFoundError,
    NotSupportedError,
    TimeoutError,
    WrongStateError,
    check,
)

Size = Tuple[int, int]
PathLike = Union[str, "os.PathLike[str]"]

LAYOUTS: Dict[str, int] = {"bgr": 0, "bgra": 1, "rgb": 2, "rgba": 3}
"""The frame layouts by name, with the library's pixel format number."""

_S_OK = RESULTS["S_OK"]
_E_PENDING = RESULTS["E_PENDING"]
_E_UNEXPECTED = RESULTS["E_UNEXPECTED"]
_E_NOT_FOUND = RESULTS["E_NOT_FOUND"]
_E_INVALIDARG = RESULTS["E_INVALIDARG"]
_E_NOTIMPL = RESULTS["E_NOTIMPL"]
_E_BUSY = RESULTS["E_BUSY"]

# While no frame comes, the camera is asked this often whether it is still there, so a camera pulled
# out ends a wait at once instead of at its time-out.
_PRESENCE_INTERVAL = 0.25


@dataclass(frozen=True)
class CameraInfo:
    """An attached camera of the family, as :func:`cameras` lists it.

    ``sizes`` and ``codecs`` are empty when the camera could not be opened to read them (it is in use
    by another program).
    """

    name: str
    id: str
    sizes: Tuple[Size, ...] = ()
    codecs: Tuple[str, ...] = ()


def fourcc_text(code: int) -> str:
    """'MJPG' for the four-character code 0x47504a4d (first character in the lowest byte)."""
    return "".join(chr(c) if 32 <= c < 127 else "." for c in (code & 0xFFFFFFFF).to_bytes(4, "little"))


def _list_length(handle: "_ostrel.Handle", identifier: int) -> int:
    # The range's maximum of RES and CODEC is the list's length; entries are addressed by 8 bits.
    code, _, length, _ = handle.range(identifier)
    check(code, "read the camera's lists")
    return max(0, min(int(length), 256))


def _read_lists(handle: "_ostrel.Handle") -> Tuple[Tuple[Size, ...], Tuple[str, ...]]:
    sizes = []
    for i in range(_list_length(handle, CONTROLS["RES"])):
        code_w, width = handle.get(CONTROLS["WIDTH"] + i)
        code_h, height = handle.get(CONTROLS["HEIGHT"] + i)
        check(min(code_w, code_h), "read the camera's sizes")
        sizes.append((int(width), int(height)))
    codecs = []
    for i in range(_list_length(handle, CONTROLS["CODEC"])):
        code, value = handle.get(CONTROLS["FOURCC"] + i)
        check(code, "read the camera's codecs")
        codecs.append(fourcc_text(value))
    return tuple(sizes), tuple(codecs)


# Cameras this process holds open, by id: listing reads their lists from here instead of opening
# them a second time, which the library refuses.
_open_cameras: "weakref.WeakValueDictionary[str, Camera]" = weakref.WeakValueDictionary()
_open_lock = threading.Lock()


def _describe(name: str, identifier: str) -> CameraInfo:
    with _open_lock:
        open_camera = _open_cameras.get(identifier)
    if open_camera is not None and not open_camera.closed:
        return CameraInfo(name, identifier, open_camera.sizes, open_camera.codecs)
    handle = _ostrel.open(identifier)
    if handle is None:
        return CameraInfo(name, identifier)
    try:
        sizes, codecs = _read_lists(handle)
    except Exception:
        sizes, codecs = (), ()
    finally:
        handle.close()
    return CameraInfo(name, identifier, sizes, codecs)


def cameras() -> List[CameraInfo]:
    """The attached cameras of the family, in the library's order, with their sizes and codecs.

    Each camera not already open in this process is opened for a moment to read its lists.
    """
    return [_describe(name, identifier) for name, identifier in _ostrel.enum()]


def _parse_size(size: Union[Size, str, Sequence[int]]) -> Size:
    if isinstance(size, str):
        width, x, height = size.lower().partition("x")
        if x and width.strip().isdigit() and height.strip().isdigit():
            return int(width), int(height)
    elif len(size) == 2 and all(isinstance(v, int) and not isinstance(v, bool) for v in size):
        return int(size[0]), int(size[1])
    raise InvalidArgumentError(f"a size is (width, height) or 'WIDTHxHEIGHT', not {size!r}", _E_INVALIDARG)


def _size_text(size: Size) -> str:
    return f"{size[0]}x{size[1]}"


class Camera:
    """One open camera of the family.

    ::

        with ostrel.Camera() as cam:                 # the first camera, 1280x720 MJPEG, BGR
            frame = cam.frame()                      # (720, 1280, 3) uint8, top row first
            for frame in cam.frames():
                ...

    ``id`` is a camera id as :func:`cameras` lists it ("vid_a547&pid_0001", "...#2" for a twin), its
    display name, or its index in that list; None opens the first camera. ``size`` is a size the
    camera lists, as ``(width, height)`` or ``"WIDTHxHEIGHT"``, or None for the camera's first size.
    ``codec`` is one of the camera's codecs ("mjpg", "h264", "h265", "nv12"), any case, or None for
    its first. ``layout`` is the frame's channel order: "bgr" (what OpenCV expects), "bgra", "rgb"
    or "rgba".

    Frames are NumPy arrays of shape (height, width, 3 or 4) and dtype uint8 with the top row first:
    a view, flipped without copying, of the one copy the library makes of each frame for the
    application. Libraries that need C-contiguous rows can take ``np.ascontiguousarray(frame)``.

    Streaming starts with the first :meth:`frame`, :meth:`frames` or :meth:`record` (or
    :meth:`start`); the stream's settings are fixed until :meth:`stop`. A camera is used by one
    program at a time; close it (or leave the ``with`` block) to free it.
    """

    def __init__(
        self,
        id: Union[str, int, CameraInfo, None] = None,
        size: Union[Size, str, None] = (1280, 720),
        codec: Optional[str] = "mjpg",
        layout: str = "bgr",
    ):
        self._handle: Optional[_ostrel.Handle] = None
        self._recording: Optional[str] = None
        pixel_format = LAYOUTS.get(layout.lower()) if isinstance(layout, str) else None
        if pixel_format is None:
            raise InvalidArgumentError(
                f"layout {layout!r} is none of {', '.join(LAYOUTS)}", _E_INVALIDARG
            )
        wanted_size = None if size is None else _parse_size(size)

        self._name, self._id, listed = self._choose(id)
        handle = _ostrel.open(self._id)
        if handle is None and not listed:
            raise NotFoundError(f"no camera {self._id!r} is attached, or it cannot be opened", _E_NOT_FOUND)
        if handle is None:
            raise BusyError(
                f"cannot open {self._name} ({self._id}): it is in use by another program or Camera, "
                "was just unplugged, or is not accessible to this user",
                _E_BUSY,
            )
        self._handle = handle
        try:
            self._sizes, self._codecs = _read_lists(handle)
            if wanted_size is not None:
                if wanted_size not in self._sizes:
                    raise InvalidArgumentError(
                        f"{self._name} offers no {_size_text(wanted_size)}; its sizes are "
                        + ", ".join(_size_text(s) for s in self._sizes),
                        _E_INVALIDARG,
                    )
                check(handle.put(CONTROLS["RES"], self._sizes.index(wanted_size)), "choose the size")
            if codec is not None:
                self._choose_codec(codec)
            check(handle.put(CONTROLS["PIXFMT"], pixel_format), "choose the layout")
        except BaseException:
            handle.close()
            self._handle = None
            raise
        self._controls = Controls(handle)
        with _open_lock:
            _open_cameras[self._id] = self

    @staticmethod
    def _choose(wanted: Union[str, int, CameraInfo, None]) -> Tuple[str, str, bool]:
        """Display name and id of the camera asked for, and whether the library lists it."""
        if isinstance(wanted, CameraInfo):
            wanted = wanted.id
        listed = _ostrel.enum()
        if wanted is None:
            if not listed:
                raise NotFoundError("no camera of the family is attached", _E_NOT_FOUND)
            return listed[0][0], listed[0][1], True
        for name, identifier in listed:
            if wanted == identifier or wanted == name:
                return name, identifier, True
        if isinstance(wanted, int) and not isinstance(wanted, bool) and 0 <= wanted < len(listed):
            return listed[wanted][0], listed[wanted][1], True
        if isinstance(wanted, str) and wanted.lower().startswith("vid_"):
            # Not listed (no product string, or outside the family): the library opens it by id.
            return "unknown", wanted, False
        raise NotFoundError(f"no camera {wanted!r} is attached", _E_NOT_FOUND)

    def _choose_codec(self, codec: str) -> None:
        wanted = codec.upper()
        if not self._codecs:
            # Cameras that list no codecs stream the first format offering the chosen size.
            if wanted == "MJPG":
                return
            raise NotSupportedError(
                f"{self._name} lists no codecs to choose from; it streams its first format", _E_NOTIMPL
            )
        if wanted not in self._codecs:
            raise InvalidArgumentError(
                f"{self._name} offers no codec {codec!r}; its codecs are " + ", ".join(self._codecs),
                _E_INVALIDARG,
            )
        check(self._live.put(CONTROLS["CODEC"], self._codecs.index(wanted)), "choose the codec")

    # -- properties -------------------------------------------------------------------------------

    @property
    def _live(self) -> "_ostrel.Handle":
        if self._handle is None or self._handle.closed:
            raise WrongStateError(f"{self._name} is closed", _E_UNEXPECTED)
        return self._handle

    @property
    def name(self) -> str:
        """The display name ("Ostrel G2", with " #n" for twins)."""
        return self._name

    @property
    def id(self) -> str:
        """The camera id the camera was opened with."""
        return self._id

    @property
    def sizes(self) -> Tuple[Size, ...]:
        """The frame sizes the camera offers, as (width, height)."""
        return self._sizes

    @property
    def codecs(self) -> Tuple[str, ...]:
        """The camera's codecs as four-character codes ("MJPG", "H264", ...); empty for cameras
        that list none."""
        return self._codecs

    @property
    def size(self) -> Size:
        """The size streamed: (width, height)."""
        code, index = self._live.get(CONTROLS["RES"])
        check(code, "read the size")
        return self._sizes[index]

    @property
    def codec(self) -> Optional[str]:
        """The codec streamed ("MJPG", ...), or None for a camera that lists no codecs."""
        if not self._codecs:
            return None
        code, index = self._live.get(CONTROLS["CODEC"])
        check(code, "read the codec")
        return self._codecs[index]

    @property
    def layout(self) -> str:
        """The channel order of frames: "bgr", "bgra", "rgb" or "rgba"."""
        code, value = self._live.get(CONTROLS["PIXFMT"])
        check(code, "read the layout")
        return next(name for name, number in LAYOUTS.items() if number == value)

    @property
    def controls(self) -> Controls:
        """The camera's controls by name or identifier (see :class:`Controls`)."""
        self._live
        return self._controls

    @property
    def lost(self) -> int:
        """Frames the camera sent that never arrived (USB fell behind), since the stream started;
        a recording misses them too."""
        return self._figure("LOST")

    @property
    def skipped(self) -> int:
        """Frames that arrived (and were recorded) but were not delivered, because decoding or the
        application fell behind, since the stream started."""
        return self._figure("SKIPPED")

    def _figure(self, name: str) -> int:
        code, value = self._live.get(CONTROLS[name])
        check(code, f"read the {name.lower()} count")
        return int(value)

    @property
    def closed(self) -> bool:
        return self._handle is None or self._handle.closed

    @property
    def streaming(self) -> bool:
        return self._handle is not None and self._handle.streaming

    @property
    def recording(self) -> Optional[str]:
        """The path being recorded to, or None."""
        return self._recording

    # -- streaming --------------------------------------------------------------------------------

    def start(self) -> None:
        """Starts streaming; frame(), frames() and record() do so themselves when needed."""
        handle = self._live
        if handle.streaming:
            return
        check(handle.start(), f"start {self._describe_stream()}")

    def stop(self) -> None:
        """Stops streaming (and a recording; its failure, if any, is raised here)."""
        handle = self._live
        recording, self._recording = self._recording, None
        result = handle.stop()
        if recording is not None:
            check(result, f"record to {recording}")

    def frame(self, timeout: Optional[float] = 1.0) -> np.ndarray:
        """The next frame, waiting up to ``timeout`` seconds (None: no limit).

        Raises TimeoutError when no frame comes in time, CameraLostError when the camera is pulled
        out, WrongStateError when the stream is stopped or the camera closed from another thread.
        """
        handle = self._live
        if not handle.streaming:
            self.start()
        width, height, pixel_format, stride = handle.geometry()
        channels = 4 if pixel_format & 1 else 3
        rows = np.empty((height, stride), dtype=np.uint8)
        deadline = None if timeout is None else time.monotonic() + timeout
        while True:
            wait = _PRESENCE_INTERVAL if deadline is None else min(_PRESENCE_INTERVAL, deadline - time.monotonic())
            result = handle.pull(rows, max(wait, 0.0))
            if result == _S_OK:
                break
            if result == _E_PENDING:
                self._check_present()
                if deadline is not None and time.monotonic() >= deadline:
                    raise TimeoutError(
                        f"no frame from {self._name} within {timeout:g} s ({self._describe_stream()})"
                        + self._undelivered_hint(),
                        _E_PENDING,
                    )
                continue
            if result == _E_UNEXPECTED:
                raise WrongStateError(f"{self._name} stopped streaming", _E_UNEXPECTED)
            check(result, f"take a frame from {self._name}")
        # Rows arrive bottom-up: the top-down picture is a view with a negative row stride.
        return rows[::-1, : width * channels].reshape(height, width, channels)

    def frames(self, timeout: Optional[float] = 1.0) -> Iterator[np.ndarray]:
        """Frames as they come, each waited for up to ``timeout`` seconds, until an error: the loop
        ends with CameraLostError when the camera is pulled out, TimeoutError when it stops sending."""
        while True:
            yield self.frame(timeout)

    def _check_present(self) -> None:
        # Asked of the device list, not of the camera: a request to a camera that is gone may wait
        # for an answer that never comes.
        if not any(identifier == self._id for _, identifier in _ostrel.enum()):
            raise CameraLostError(f"{self._name} ({self._id}) was unplugged", _E_NOT_FOUND)

    def _describe_stream(self) -> str:
        try:
            text = _size_text(self.size)
            return text + (f" {self.codec}" if self.codec else "")
        except Exception:
            return "stream"

    def _undelivered_hint(self) -> str:
        codec = self.codec
        if codec is not None and codec not in ("MJPG", "H264", "H265", "NV12"):
            return ": the library delivers frames of MJPG, H264, H265 and NV12 streams only"
        return ""

    # -- recording --------------------------------------------------------------------------------

    def record(self, path: PathLike) -> None:
        """Records the camera's compressed stream (MJPG, H264, H265) to ``path`` without re-encoding,
        in the container of its extension (mp4, mkv, avi, mov, asf); starts streaming if needed, and
        then every frame of the stream is in the file. H.264 and H.265 recordings begin at the
        stream's next key frame."""
        file = os.fspath(path)
        if self._recording is not None:
            raise BusyError(f"{self._name} is already recording to {self._recording}", _E_BUSY)
        handle = self._live
        check(handle.record(file), f"record to {file}")
        self._recording = file
        if not handle.streaming:
            # Asked for before the start, the recording holds the stream from its first frame.
            try:
                self.start()
            except BaseException:
                self._recording = None
                handle.record(None)
                raise

    def stop_recording(self) -> None:
        """Ends the recording and finishes its file; a failure of the recording is raised here."""
        recording, self._recording = self._recording, None
        result = self._live.record(None)
        if recording is not None:
            check(result, f"record to {recording}")

    # -- lifetime ---------------------------------------------------------------------------------

    def close(self) -> None:
        """Stops streaming and recording and closes the camera; harmless when closed."""
        if self._handle is not None:
            self._handle.close()
        self._recording = None
        with _open_lock:
            if _open_cameras.get(self._id) is self:
                del _open_cameras[self._id]

    def __enter__(self) -> "Camera":
        return self

    def __exit__(self, exc_type, exc, tb) -> None:
        try:
            if exc_type is None and self._recording is not None and not self.closed:
                self.stop_recording()
        finally:
            self.close()

    def __repr__(self) -> str:
        state = "closed" if self.closed else ("streaming" if self.streaming else "open")
        return f"<ostrel.Camera {self._name!r} {self._id} {state}>"
