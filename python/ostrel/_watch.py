"""Hot plug: ``ostrel.watch(callback)`` calls back when cameras of the family come and go."""

from __future__ import annotations

import atexit
import os
import sys
import threading
from typing import Callable, Dict, List, Optional

from . import _ostrel
from ._camera import CameraInfo, _describe

WatchCallback = Callable[[List[CameraInfo], List[CameraInfo]], None]

# The library keeps one hot-plug monitor per process, so there is one watch at a time.
_current: Optional["Watch"] = None
_current_lock = threading.Lock()


class Watch:
    """A running :func:`watch`; stop it with :meth:`stop` or by leaving a ``with`` block."""

    def __init__(self, callback: WatchCallback):
        self._callback = callback
        self._stopping = False
        self._read_fd, self._write_fd = os.pipe2(os.O_CLOEXEC)
        # The library's monitor thread writes here; it must never block on a full pipe.
        os.set_blocking(self._write_fd, False)
        self._known: Dict[str, CameraInfo] = {}
        for name, identifier in _ostrel.enum():
            self._known[identifier] = CameraInfo(name, identifier)
        self._thread = threading.Thread(target=self._run, name="ostrel-watch", daemon=True)
        self._thread.start()
        _ostrel.hotplug(self._write_fd)

    def stop(self) -> None:
        """Stops watching; the callback is not called after this returns (unless it is running on the
        watching thread, which this waits for when called from another thread)."""
        global _current
        with _current_lock:
            if self._stopping:
                return
            self._stopping = True
            if _current is self:
                _current = None
                # Returns once the library's monitor thread has stopped writing to the pipe.
                _ostrel.hotplug(-1)
        try:
            os.write(self._write_fd, b"\0")
        except OSError:
            pass
        if threading.current_thread() is not self._thread:
            self._thread.join()

    def __enter__(self) -> "Watch":
        return self

    def __exit__(self, *exc: object) -> None:
        self.stop()

    def _run(self) -> None:
        try:
            while True:
                # Blocks without the interpreter lock; a burst of events is taken as one change.
                os.read(self._read_fd, 4096)
                if self._stopping:
                    return
                self._compare()
        finally:
            os.close(self._read_fd)
            os.close(self._write_fd)

    def _compare(self) -> None:
        listed = {identifier: name for name, identifier in _ostrel.enum()}
        removed = [info for identifier, info in self._known.items() if identifier not in listed]
        added_ids = [identifier for identifier in listed if identifier not in self._known]
        # Twins renumber when one of them goes; a changed name counts as gone and come.
        for identifier, info in list(self._known.items()):
            if identifier in listed and listed[identifier] != info.name:
                removed.append(info)
                added_ids.append(identifier)
        for info in removed:
            self._known.pop(info.id, None)
        added = [_describe(listed[identifier], identifier) for identifier in added_ids]
        for info in added:
            self._known[info.id] = info
        if not (added or removed) or self._stopping:
            return
        try:
            self._callback(added, removed)
        except Exception:
            sys.excepthook(*sys.exc_info())


def watch(callback: Optional[WatchCallback]) -> Optional[Watch]:
    """Calls ``callback(added, removed)`` whenever cameras of the family are plugged in or pulled out,
    with lists of :class:`CameraInfo`; returns the running :class:`Watch`.

    The callback runs on a thread of this package (never on the library's monitor thread), one change
    at a time. There is one watch per process: a new call replaces the previous one, and
    ``watch(None)`` stops it.
    """
    global _current
    with _current_lock:
        previous = _current
    if previous is not None:
        previous.stop()
    if callback is None:
        return None
    started = Watch(callback)
    with _current_lock:
        _current = started
    return started


@atexit.register
def _stop_at_exit() -> None:
    with _current_lock:
        running = _current
    if running is not None:
        running.stop()
