"""Exceptions: one class per kind of failure, each carrying the library's result code."""

from __future__ import annotations

import builtins
from typing import Dict, Optional, Type

from ._constants import RESULTS

# What each code means to someone using a camera, in plain words.
_MEANINGS: Dict[str, str] = {
    "E_NOTIMPL": "not supported by this camera or in this mode",
    "E_POINTER": "a required output is missing",
    "E_FAIL": "the camera did not answer as expected (USB error or stall)",
    "E_PENDING": "no new frame yet",
    "E_UNEXPECTED": "not possible in the camera's present state",
    "RPC_E_TIMEOUT": "a USB transfer timed out",
    "E_NOT_FOUND": "no such camera (unplugged?), or no such directory",
    "E_ACCESSDENIED": "permission denied",
    "E_OUTOFMEMORY": "out of memory",
    "E_INVALIDARG": "invalid value or index",
    "E_BUSY": "already in use",
    "E_DISK_FULL": "the disk is full",
}


def result_name(code: int) -> Optional[str]:
    """The name of a result code as ostrel.h spells it without OSTREL_ ("E_INVALIDARG"), or None."""
    for name, value in RESULTS.items():
        if value == code:
            return name
    return None


class OstrelError(Exception):
    """A failure reported by libostrel, or found by this package before calling it.

    ``code`` is the library's signed 32-bit result code (``RESULTS["E_FAIL"]`` and so on), ``name``
    its name in ostrel.h without the prefix, ``message`` the plain text without the code.
    """

    code: int
    name: Optional[str]
    message: str

    def __init__(self, message: str, code: int = RESULTS["E_FAIL"]):
        self.code = code
        self.name = result_name(code)
        self.message = message
        super().__init__(f"{message} ({self.name or 'result'} 0x{code & 0xFFFFFFFF:08x})")


class InvalidArgumentError(OstrelError, ValueError):
    """E_INVALIDARG: a value, size, codec or index the camera does not offer."""


class NotSupportedError(OstrelError):
    """E_NOTIMPL: the control, mode or operation is not supported by this camera or in this mode."""


class WrongStateError(OstrelError):
    """E_UNEXPECTED: not possible now, e.g. a stream setting while streaming."""


class NotFoundError(OstrelError, LookupError):
    """E_NOT_FOUND: no such camera, or no such directory for a recording."""


class CameraLostError(NotFoundError):
    """The open camera was unplugged (E_NOT_FOUND); close it and open it again once it is back."""


class BusyError(OstrelError):
    """E_BUSY: the camera is open elsewhere, or a recording is already running."""


class AccessDeniedError(OstrelError, PermissionError):
    """E_ACCESSDENIED: no permission for the camera's USB device or the file."""


class TimeoutError(OstrelError, builtins.TimeoutError):
    """No frame within the time given (E_PENDING), or a USB transfer timed out (RPC_E_TIMEOUT)."""


class DiskFullError(OstrelError, OSError):
    """E_DISK_FULL: a recording ran out of disk space."""


class OutOfMemoryError(OstrelError, MemoryError):
    """E_OUTOFMEMORY."""


_CLASSES: Dict[str, Type[OstrelError]] = {
    "E_INVALIDARG": InvalidArgumentError,
    "E_NOTIMPL": NotSupportedError,
    "E_UNEXPECTED": WrongStateError,
    "E_NOT_FOUND": NotFoundError,
    "E_BUSY": BusyError,
    "E_ACCESSDENIED": AccessDeniedError,
    "E_PENDING": TimeoutError,
    "RPC_E_TIMEOUT": TimeoutError,
    "E_DISK_FULL": DiskFullError,
    "E_OUTOFMEMORY": OutOfMemoryError,
}


def error_for(code: int, what: str) -> OstrelError:
    """The exception for a failed call: ``what`` says what was being done."""
    name = result_name(code)
    meaning = _MEANINGS.get(name or "", "failed")
    cls = _CLASSES.get(name or "", OstrelError)
    return cls(f"{what}: {meaning}", code)


def check(code: int, what: str) -> None:
    """Raises the matching OstrelError when code is a failure (negative)."""
    if code < 0:
        raise error_for(code, what)
